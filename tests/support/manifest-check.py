#!/usr/bin/env python3
"""The package manifests of a release held to the rules of their formats and to the release.

  manifest-check.py <dist> <version>   the manifests scripts/release.sh wrote beside the zip
  manifest-check.py --cases            the checker's own cases: a good set passes, and each
                                       planted fault of the table below fails with its reason

winget: the multi-file manifest of schema 1.10.0 (winget-cli, schemas/JSON/manifests/v1.10.0/:
manifest.version, .installer, .defaultLocale and .locale), Scoop: its app manifest schema
(Scoop's schema.json). The rules are written out here by hand from those schemas, the ones these
manifests use and the ones a typo would break: required fields, types, patterns, lengths and
enumerations, and fields the schema does not know. YAML is read with python3-yaml. On top, what
the release must say: the zip's SHA-256, the program's version, the download address ending in the
zip's name, the nested Mureta.exe with an alias, portable mode and its two files in Scoop's."""
import copy
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

import yaml

PACKAGE = "Mureta.Mureta"
FILES = {"version": PACKAGE + ".yaml", "installer": PACKAGE + ".installer.yaml",
         "defaultLocale": PACKAGE + ".locale.en-US.yaml", "locale": PACKAGE + ".locale.zh-CN.yaml"}

# Patterns of the winget schemas.
IDENTIFIER = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
VERSION = r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'
LOCALE = r'^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$'
PART = r'(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])'
MANIFEST_VERSION = '^' + PART + r'(\.' + PART + '){2}$'
URL = r'^([Hh][Tt][Tt][Pp][Ss]?)://.+$'
SHA256 = r'^[A-Fa-f0-9]{64}$'


class Faults:
    def __init__(self):
        self.found = []

    def add(self, where, text):
        self.found.append("%s: %s" % (where, text))


def string(faults, where, value, pattern=None, least=None, most=None, enum=None):
    if not isinstance(value, str):
        faults.add(where, "not a string but %r" % (value,))
        return
    if pattern and not re.search(pattern, value):
        faults.add(where, "%r does not match the schema's pattern" % value)
    if least is not None and len(value) < least:
        faults.add(where, "shorter than %d" % least)
    if most is not None and len(value) > most:
        faults.add(where, "longer than %d" % most)
    if enum is not None and value not in enum:
        faults.add(where, "%r is none of %s" % (value, ", ".join(enum)))


def strings(faults, where, value, most_items, least=1, most=40):
    if not isinstance(value, list):
        faults.add(where, "not a list")
        return
    if len(value) > most_items:
        faults.add(where, "more than %d items" % most_items)
    if len(set(map(str, value))) != len(value):
        faults.add(where, "items repeat")
    for i, item in enumerate(value):
        string(faults, "%s[%d]" % (where, i), item, least=least, most=most)


def known(faults, where, data, fields, required):
    """Required fields there, no field the schema does not have."""
    if not isinstance(data, dict):
        faults.add(where, "not a mapping")
        return False
    for name in required:
        if name not in data:
            faults.add(where, "the required field %s is missing" % name)
    for name in data:
        if name not in fields:
            faults.add(where, "the field %s is not in the schema" % name)
    return True


def winget_common(faults, where, data, kind):
    string(faults, where + ".PackageIdentifier", data.get("PackageIdentifier"), IDENTIFIER, most=128)
    string(faults, where + ".PackageVersion", data.get("PackageVersion"), VERSION, most=128)
    string(faults, where + ".ManifestType", data.get("ManifestType"), enum=[kind])
    manifest_version = data.get("ManifestVersion")
    string(faults, where + ".ManifestVersion", manifest_version, MANIFEST_VERSION)
    if isinstance(manifest_version, str) and re.match(MANIFEST_VERSION, manifest_version):
        if tuple(int(p) for p in manifest_version.split(".")) < (1, 6, 0):
            faults.add(where + ".ManifestVersion", "older than 1.6.0")


COMMON = ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"]
LOCALE_FIELDS = COMMON + ["PackageLocale", "Publisher", "PublisherUrl", "PublisherSupportUrl", "PrivacyUrl",
                          "Author", "PackageName", "PackageUrl", "License", "LicenseUrl", "Copyright",
                          "CopyrightUrl", "ShortDescription", "Description", "Moniker", "Tags", "Agreements",
                          "ReleaseNotes", "ReleaseNotesUrl", "PurchaseUrl", "InstallationNotes", "Documentations",
                          "Icons"]
INSTALLER_TYPES = ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable",
                   "advancedInstaller"]
NESTED_TYPES = [t for t in INSTALLER_TYPES if t not in ("zip", "pwa")]
INSTALLER_FIELDS = ["InstallerLocale", "Platform", "MinimumOSVersion", "Architecture", "InstallerType",
                    "NestedInstallerType", "NestedInstallerFiles", "Scope", "InstallerUrl", "InstallerSha256",
                    "SignatureSha256", "InstallModes", "InstallerSwitches", "InstallerSuccessCodes",
                    "ExpectedReturnCodes", "UpgradeBehavior", "Commands", "Protocols", "FileExtensions",
                    "Dependencies", "PackageFamilyName", "ProductCode", "Capabilities", "RestrictedCapabilities",
                    "Markets", "InstallerAbortsTerminal", "ReleaseDate", "InstallLocationRequired",
                    "RequireExplicitUpgrade", "DisplayInstallWarnings", "UnsupportedOSArchitectures",
                    "UnsupportedArguments", "AppsAndFeaturesEntries", "ElevationRequirement",
                    "InstallationMetadata", "DownloadCommandProhibited", "RepairBehavior",
                    "ArchiveBinariesDependOnPath"]
ROOT_INSTALLER_FIELDS = COMMON + ["Channel"] + [f for f in INSTALLER_FIELDS if f not in (
    "Architecture", "InstallerUrl", "InstallerSha256", "SignatureSha256")] + ["Installers"]


def nested(faults, where, data):
    if "NestedInstallerType" in data:
        string(faults, where + ".NestedInstallerType", data["NestedInstallerType"], enum=NESTED_TYPES)
    files = data.get("NestedInstallerFiles")
    if files is None:
        return
    if not isinstance(files, list) or len(files) > 1024:
        faults.add(where + ".NestedInstallerFiles", "not a list of at most 1024")
        return
    for i, item in enumerate(files):
        at = "%s.NestedInstallerFiles[%d]" % (where, i)
        if known(faults, at, item, ["RelativeFilePath", "PortableCommandAlias"], ["RelativeFilePath"]):
            string(faults, at + ".RelativeFilePath", item.get("RelativeFilePath"), least=1, most=512)
            if "PortableCommandAlias" in item:
                string(faults, at + ".PortableCommandAlias", item["PortableCommandAlias"], least=1, most=40)


def check_version(faults, data):
    if known(faults, "version", data, COMMON + ["DefaultLocale"], COMMON + ["DefaultLocale"]):
        winget_common(faults, "version", data, "version")
        string(faults, "version.DefaultLocale", data.get("DefaultLocale"), LOCALE, most=20)


def check_locale(faults, where, data, kind):
    required = COMMON + ["PackageLocale"]
    if kind == "defaultLocale":
        required += ["Publisher", "PackageName", "License", "ShortDescription"]
    if not known(faults, where, data, LOCALE_FIELDS, required):
        return
    winget_common(faults, where, data, kind)
    limits = {"PackageLocale": (None, 20), "Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
              "ShortDescription": (3, 256), "Description": (3, 10000), "Moniker": (1, 40)}
    for name, (least, most) in limits.items():
        if name in data:
            string(faults, where + "." + name, data[name], LOCALE if name == "PackageLocale" else None, least, most)
    for name in data:
        if name.endswith("Url"):
            string(faults, where + "." + name, data[name], URL, most=2048)
    if "Tags" in data:
        strings(faults, where + ".Tags", data["Tags"], 16)


def check_installer(faults, data):
    if not known(faults, "installer", data, ROOT_INSTALLER_FIELDS, COMMON + ["Installers"]):
        return
    winget_common(faults, "installer", data, "installer")
    if "InstallerType" in data:
        string(faults, "installer.InstallerType", data["InstallerType"], enum=INSTALLER_TYPES)
    nested(faults, "installer", data)
    if "Commands" in data:
        strings(faults, "installer.Commands", data["Commands"], 16)
    installers = data.get("Installers")
    if not isinstance(installers, list) or not 1 <= len(installers) <= 1024:
        faults.add("installer.Installers", "not a list of 1 to 1024 installers")
        return
    for i, item in enumerate(installers):
        at = "installer.Installers[%d]" % i
        if not known(faults, at, item, INSTALLER_FIELDS, ["Architecture", "InstallerUrl", "InstallerSha256"]):
            continue
        string(faults, at + ".Architecture", item.get("Architecture"), enum=["x86", "x64", "arm", "arm64", "neutral"])
        string(faults, at + ".InstallerUrl", item.get("InstallerUrl"), URL, most=2048)
        string(faults, at + ".InstallerSha256", item.get("InstallerSha256"), SHA256)
        if "InstallerType" in item:
            string(faults, at + ".InstallerType", item["InstallerType"], enum=INSTALLER_TYPES)
        nested(faults, at, item)
        # winget's own validation: an archive names what is inside it.
        kind = item.get("InstallerType", data.get("InstallerType"))
        if kind is None:
            faults.add(at, "no InstallerType, here or at the root")
        if kind == "zip" and not (item.get("NestedInstallerType") or data.get("NestedInstallerType")):
            faults.add(at, "a zip without a NestedInstallerType")


# Scoop's schema.json.
SCOOP_FIELDS = ["_comment", "##", "architecture", "autoupdate", "bin", "persist", "checkver", "cookie", "depends",
                "description", "env_add_path", "env_set", "extract_dir", "extract_to", "hash", "homepage",
                "innosetup", "installer", "license", "msi", "notes", "post_install", "pre_install", "psmodule",
                "shortcuts", "suggest", "uninstaller", "url", "version"]
ARCH_FIELDS = ["bin", "checkver", "extract_dir", "hash", "installer", "msi", "post_install", "pre_install",
               "shortcuts", "uninstaller", "url"]
SCOOP_HASH = r'^([a-fA-F0-9]{64}|(sha1|sha256|sha512|md5):([a-fA-F0-9]{32}|[a-fA-F0-9]{40}|[a-fA-F0-9]{64}|[a-fA-F0-9]{128}))$'
URI = r'^[A-Za-z][A-Za-z0-9+.-]*://[^\s"<>\\^`{|}]+$'


def string_or_strings(faults, where, value, deep=False):
    if isinstance(value, str):
        return
    if not isinstance(value, list) or not value:
        faults.add(where, "neither a string nor a list of strings")
        return
    for i, item in enumerate(value):
        if deep and isinstance(item, list):
            string_or_strings(faults, "%s[%d]" % (where, i), item)
        elif not isinstance(item, str):
            faults.add("%s[%d]" % (where, i), "not a string")


def uri(faults, where, value, dollar=True):
    string(faults, where, value, URI)
    if not dollar and isinstance(value, str) and "$" in value:
        faults.add(where, "a $ in an address that is not autoupdate's")


def regex(faults, where, value):
    string(faults, where, value)
    try:
        re.compile(value if isinstance(value, str) else "")
    except re.error as error:
        faults.add(where, "not a regular expression: %s" % error)


def check_scoop(faults, data):
    if not known(faults, "scoop", data, SCOOP_FIELDS, ["version"]):
        return
    string(faults, "scoop.version", data.get("version"), r'^[\w\-.+_]+$')
    for name in ("bin", "persist"):
        if name in data:
            string_or_strings(faults, "scoop." + name, data[name], deep=True)
    for name in ("pre_install", "post_install", "notes", "depends"):
        if name in data:
            string_or_strings(faults, "scoop." + name, data[name])
    for name in ("description",):
        if name in data:
            string(faults, "scoop." + name, data[name])
    if "homepage" in data:
        uri(faults, "scoop.homepage", data["homepage"])
    if "license" in data and not isinstance(data["license"], str):
        if known(faults, "scoop.license", data["license"], ["url", "identifier"], ["identifier"]):
            string(faults, "scoop.license.identifier", data["license"].get("identifier"))
    if "shortcuts" in data:
        shortcuts = data["shortcuts"]
        if not isinstance(shortcuts, list) or not shortcuts:
            faults.add("scoop.shortcuts", "not a list of shortcuts")
        else:
            for i, item in enumerate(shortcuts):
                if not isinstance(item, list) or not 2 <= len(item) <= 4 or not all(isinstance(s, str) for s in item):
                    faults.add("scoop.shortcuts[%d]" % i, "not 2 to 4 strings")
    if "url" in data:
        uri(faults, "scoop.url", data["url"], dollar=False)
    if "hash" in data:
        string(faults, "scoop.hash", data["hash"], SCOOP_HASH)
    if "architecture" in data and known(faults, "scoop.architecture", data["architecture"], ["32bit", "64bit"], []):
        for arch, item in data["architecture"].items():
            at = "scoop.architecture." + arch
            if known(faults, at, item, ARCH_FIELDS, []):
                if "url" in item:
                    uri(faults, at + ".url", item["url"], dollar=False)
                if "hash" in item:
                    string(faults, at + ".hash", item["hash"], SCOOP_HASH)
    if "checkver" in data:
        checkver = data["checkver"]
        if isinstance(checkver, str):
            regex(faults, "scoop.checkver", checkver)
        elif known(faults, "scoop.checkver", checkver, ["github", "re", "regex", "url", "jp", "jsonpath", "xpath",
                                                       "reverse", "replace", "useragent"], []):
            for name in ("github", "url"):
                if name in checkver:
                    uri(faults, "scoop.checkver." + name, checkver[name])
            for name in ("re", "regex"):
                if name in checkver:
                    regex(faults, "scoop.checkver." + name, checkver[name])
    if "autoupdate" in data:
        update = data["autoupdate"]
        if known(faults, "scoop.autoupdate", update, ["architecture", "extract_dir", "hash", "note", "url"], []):
            if "url" in update:
                uri(faults, "scoop.autoupdate.url", update["url"])
            arches = update.get("architecture", {})
            if known(faults, "scoop.autoupdate.architecture", arches, ["32bit", "64bit"], []):
                for arch, item in arches.items():
                    at = "scoop.autoupdate.architecture." + arch
                    if known(faults, at, item, ["extract_dir", "url", "hash"], []) and "url" in item:
                        uri(faults, at + ".url", item["url"])


def check_release(faults, winget, scoop, sha, version, zip_name):
    """What this release's manifests must say beyond their formats."""
    for kind, data in winget.items():
        if isinstance(data, dict) and data.get("PackageVersion") != version:
            faults.add(kind, "PackageVersion %r is not the program's %s" % (data.get("PackageVersion"), version))
        if isinstance(data, dict) and data.get("PackageIdentifier") != PACKAGE:
            faults.add(kind, "PackageIdentifier is not " + PACKAGE)
        if isinstance(data, dict) and data.get("ManifestVersion") != winget["version"].get("ManifestVersion"):
            faults.add(kind, "a ManifestVersion other than the version file's")
    if winget["version"].get("DefaultLocale") != winget["defaultLocale"].get("PackageLocale"):
        faults.add("version.DefaultLocale", "not the default locale file's PackageLocale")
    if winget["defaultLocale"].get("PackageLocale") != "en-US" or winget["locale"].get("PackageLocale") != "zh-CN":
        faults.add("locales", "not en-US as the default and zh-CN beside it")
    installer = winget["installer"]
    if installer.get("InstallerType") != "zip" or installer.get("NestedInstallerType") != "portable":
        faults.add("installer", "not a zip with a nested portable installer")
    files = installer.get("NestedInstallerFiles") or [{}]
    if files[0].get("RelativeFilePath") != "Mureta.exe" or not files[0].get("PortableCommandAlias"):
        faults.add("installer.NestedInstallerFiles", "not Mureta.exe with a command alias")
    for i, item in enumerate(installer.get("Installers") or []):
        at = "installer.Installers[%d]" % i
        if str(item.get("InstallerSha256", "")).lower() != sha:
            faults.add(at + ".InstallerSha256", "not the zip's SHA-256")
        if not str(item.get("InstallerUrl", "")).endswith("/" + version + "/" + zip_name):
            faults.add(at + ".InstallerUrl", "does not name the zip of this version")
        if item.get("Architecture") != "x64":
            faults.add(at + ".Architecture", "not x64")
    if scoop.get("version") != version:
        faults.add("scoop.version", "%r is not the program's %s" % (scoop.get("version"), version))
    arch = scoop.get("architecture", {}).get("64bit", {}) if isinstance(scoop.get("architecture"), dict) else {}
    if str(arch.get("hash", "")).lower() != sha:
        faults.add("scoop.architecture.64bit.hash", "not the zip's SHA-256")
    if not str(arch.get("url", "")).endswith("/" + version + "/" + zip_name):
        faults.add("scoop.architecture.64bit.url", "does not name the zip of this version")
    if scoop.get("bin") != "Mureta.exe":
        faults.add("scoop.bin", "not Mureta.exe")
    shortcuts = scoop.get("shortcuts")
    if not isinstance(shortcuts, list) or not any(isinstance(s, list) and s[:1] == ["Mureta.exe"] for s in shortcuts):
        faults.add("scoop.shortcuts", "no shortcut to Mureta.exe")
    if sorted(scoop.get("persist") or []) != ["rules.ini", "settings.TORVA"]:
        faults.add("scoop.persist", "not settings.TORVA and rules.ini")
    pre = scoop.get("pre_install")
    pre = "\n".join(pre) if isinstance(pre, list) else str(pre or "")
    if '"$dir\\portable"' not in pre:
        faults.add("scoop.pre_install", "does not make the file portable")
    checkver = scoop.get("checkver")
    if not isinstance(checkver, dict) or not checkver.get("url") or not checkver.get("regex"):
        faults.add("scoop.checkver", "not the releases page with a regex")
    else:
        try:
            found = re.search(checkver["regex"], "<a href=\"x/%s\">" % zip_name)
        except (re.error, TypeError):
            found = None
        if not found or not found.groups() or found.group(1) != version:
            faults.add("scoop.checkver.regex", "does not find the version in the zip's name")
    update = scoop.get("autoupdate", {})
    url = update.get("architecture", {}).get("64bit", {}).get("url", "") if isinstance(update, dict) else ""
    if "$version" not in str(url) or str(url).replace("$version", version) != arch.get("url"):
        faults.add("scoop.autoupdate", "its address with $version is not this release's address")


def read_set(dist):
    """The manifests as parsed, or a fault where one cannot be read."""
    faults = Faults()
    winget = {}
    for kind, name in FILES.items():
        path = os.path.join(dist, "winget", name)
        try:
            with open(path, encoding="utf-8") as source:
                winget[kind] = yaml.safe_load(source)
        except (OSError, yaml.YAMLError) as error:
            faults.add(kind, "cannot be read: %s" % error)
            winget[kind] = {}
    extra = sorted(set(os.listdir(os.path.join(dist, "winget"))) - set(FILES.values())) if os.path.isdir(
        os.path.join(dist, "winget")) else []
    for name in extra:
        faults.add("winget", "a file %s that no manifest names" % name)
    try:
        with open(os.path.join(dist, "mureta.json"), encoding="utf-8") as source:
            scoop = json.load(source)
    except (OSError, ValueError) as error:
        faults.add("scoop", "cannot be read: %s" % error)
        scoop = {}
    return winget, scoop, faults


def check(winget, scoop, faults, sha, version, zip_name):
    check_version(faults, winget["version"])
    check_installer(faults, winget["installer"])
    check_locale(faults, "defaultLocale", winget["defaultLocale"], "defaultLocale")
    check_locale(faults, "locale", winget["locale"], "locale")
    check_scoop(faults, scoop)
    if all(isinstance(d, dict) for d in winget.values()) and isinstance(scoop, dict):
        check_release(faults, winget, scoop, sha, version, zip_name)
    return faults.found


def check_dist(dist, version):
    zip_name = "Mureta-%s-win64.zip" % version
    with open(os.path.join(dist, zip_name), "rb") as archive:
        sha = hashlib.sha256(archive.read()).hexdigest()
    winget, scoop, faults = read_set(dist)
    return check(winget, scoop, faults, sha, version, zip_name)


def drop(path):
    def change(data):
        *head, last = path
        for key in head:
            data = data[key]
        del data[last]
    return change


def put(path, value):
    def change(data):
        *head, last = path
        for key in head:
            data = data[key]
        data[last] = value
    return change


# Planted faults: (what, manifest, change, a part of the reason it must give).
CASES = [
    ("version file without DefaultLocale", "version", drop(["DefaultLocale"]), "DefaultLocale is missing"),
    ("manifest version 1.5.0", "version", put(["ManifestVersion"], "1.5.0"), "older than 1.6.0"),
    ("a ManifestType of another file", "version", put(["ManifestType"], "installer"), "is none of version"),
    ("an identifier of one part", "version", put(["PackageIdentifier"], "Mureta"), "pattern"),
    ("a field the schema does not have", "installer", put(["InstallerSha"], "x"), "InstallerSha is not in the schema"),
    ("a zip without its nested type", "installer", drop(["NestedInstallerType"]), "without a NestedInstallerType"),
    ("a nested type that is no type", "installer", put(["NestedInstallerType"], "zip"), "is none of"),
    ("a nested file without its path", "installer", drop(["NestedInstallerFiles", 0, "RelativeFilePath"]),
     "RelativeFilePath is missing"),
    ("an alias over 40 characters", "installer", put(["NestedInstallerFiles", 0, "PortableCommandAlias"], "m" * 41),
     "longer than 40"),
    ("no installers", "installer", put(["Installers"], []), "1 to 1024"),
    ("an architecture that is none", "installer", put(["Installers", 0, "Architecture"], "amd64"), "is none of"),
    ("a hash that is not hexadecimal", "installer", put(["Installers", 0, "InstallerSha256"], "g" * 64), "pattern"),
    ("another zip's hash", "installer", put(["Installers", 0, "InstallerSha256"], "A" * 64), "not the zip's SHA-256"),
    ("an address without a scheme", "installer", put(["Installers", 0, "InstallerUrl"], "releases.invalid/x.zip"),
     "pattern"),
    ("another version", "installer", put(["PackageVersion"], "9.9.9"), "not the program's"),
    ("the default locale without its license", "defaultLocale", drop(["License"]), "License is missing"),
    ("a short description of two letters", "defaultLocale", put(["ShortDescription"], "ab"), "shorter than 3"),
    ("a tag repeated", "defaultLocale", put(["Tags"], ["mouse", "mouse"]), "items repeat"),
    ("the zh-CN locale as another", "locale", put(["PackageLocale"], "zh-TW"), "zh-CN beside it"),
    ("a locale that is none", "locale", put(["PackageLocale"], "zh_CN"), "pattern"),
    ("scoop without its version", "scoop", drop(["version"]), "version is missing"),
    ("scoop with a field it has not", "scoop", put(["bins"], "Mureta.exe"), "bins is not in the schema"),
    ("scoop's hash of another length", "scoop", put(["architecture", "64bit", "hash"], "ab" * 20), "pattern"),
    ("scoop's hash of another zip", "scoop", put(["architecture", "64bit", "hash"], "a" * 64), "not the zip's"),
    ("an architecture Scoop has not", "scoop", put(["architecture", "x64"], {}), "x64 is not in the schema"),
    ("a shortcut of one string", "scoop", put(["shortcuts"], [["Mureta.exe"]]), "not 2 to 4 strings"),
    ("persist without the rules", "scoop", put(["persist"], ["settings.TORVA"]), "not settings.TORVA and rules.ini"),
    ("no portable file made", "scoop", put(["pre_install"], ["Write-Host"]), "does not make the file portable"),
    ("a checkver regex that does not compile", "scoop", put(["checkver", "regex"], "Mureta-(["), "not a regular"),
    ("a checkver regex that finds no version", "scoop", put(["checkver", "regex"], r"Mureta-(\d+)\.zip"),
     "does not find the version"),
    ("autoupdate without $version", "scoop", put(["autoupdate", "architecture", "64bit", "url"],
                                                  "https://releases.invalid/Mureta.zip"), "with $version"),
    ("a $ in the download address", "scoop", put(["architecture", "64bit", "url"], "https://x.invalid/$version.zip"),
     "a $ in an address"),
]


def run_cases():
    here = os.path.dirname(os.path.abspath(__file__))
    writer = os.path.join(here, "..", "..", "scripts", "manifests.py")
    version = "2.1.6"
    zip_name = "Mureta-%s-win64.zip" % version
    failures = 0
    with tempfile.TemporaryDirectory() as dist:
        with open(os.path.join(dist, zip_name), "wb") as archive:
            archive.write(b"a zip of the cases")
        subprocess.run([sys.executable, writer, dist, version, zip_name, "https://releases.mureta.invalid/download",
                        "https://releases.mureta.invalid/releases"], check=True)
        good = check_dist(dist, version)
        if good:
            print("FAIL: the manifests as written have faults: %s" % "; ".join(good))
            failures += 1
        winget, scoop, _ = read_set(dist)
        sha = hashlib.sha256(b"a zip of the cases").hexdigest()
        for what, target, change, reason in CASES:
            planted_winget = copy.deepcopy(winget)
            planted_scoop = copy.deepcopy(scoop)
            change(planted_scoop if target == "scoop" else planted_winget[target])
            found = check(planted_winget, planted_scoop, Faults(), sha, version, zip_name)
            if not any(reason in fault for fault in found):
                print("FAIL: %s: expected a fault with %r, got %s" % (what, reason, found or "none"))
                failures += 1
        # Text that is no YAML, and a file no manifest names.
        with open(os.path.join(dist, "winget", FILES["installer"]), "a", encoding="utf-8") as source:
            source.write("Installers: [\n")
        with open(os.path.join(dist, "winget", "stray.yaml"), "w", encoding="utf-8") as source:
            source.write("a: 1\n")
        found = check_dist(dist, version)
        for reason in ("installer: cannot be read", "stray.yaml that no manifest names"):
            if not any(reason in fault for fault in found):
                print("FAIL: expected a fault with %r, got %s" % (reason, found))
                failures += 1
    print("%d cases, %d failed" % (len(CASES) + 3, failures))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--cases"]:
        return run_cases()
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    found = check_dist(argv[1], argv[2])
    for fault in found:
        print("manifest: " + fault, file=sys.stderr)
    if not found:
        print("manifests: winget (%s) and Scoop (mureta.json) hold to their schemas and to the release" %
              ", ".join(FILES.values()))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
