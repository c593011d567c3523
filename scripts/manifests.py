#!/usr/bin/env python3
"""Writes the package manifests of a release beside its zip: winget's multi-file manifest
(version, installer, the default locale en-US and the locale zh-CN) in <dist>/winget/ and Scoop's
manifest <dist>/mureta.json.

  manifests.py <dist> <version> <zip name> <download url> <releases url>

The zip's hash is read from <dist>/<zip name>; the zip is at <download url>/<version>/<zip name>.
Nothing else goes in: the same inputs give the same bytes. The addresses are the build's own
settings, refused unless they are plain https addresses, since they are written into YAML and
JSON and a quote or a line break in one would change what the manifests say."""
import hashlib
import json
import os
import re
import sys

PACKAGE = "Mureta.Mureta"
MANIFEST_VERSION = "1.10.0"
ALIAS = "mureta"
EXE = "Mureta.exe"
# What the program keeps beside itself in portable mode (README, "Portable mode").
KEPT = ["settings.TORVA", "rules.ini"]
SAFE_URL = re.compile(r"^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/+=&?-]*)?$")
SAFE_VERSION = re.compile(r"^[0-9]+(\.[0-9]+){1,3}$")
SAFE_ZIP = re.compile(r"^Mureta-[0-9.]+-win64\.zip$")

DESCRIPTION = {
    "en-US": "Keeps the mouse cursor inside the window you choose while that window is in front.",
    "zh-CN": "在所选窗口位于前台时，将鼠标指针限制在该窗口内。",
}
TAGS = ["mouse", "cursor", "lock", "game", "tray"]


def quoted(text):
    # A JSON string is a YAML double-quoted scalar.
    return json.dumps(text, ensure_ascii=False)


def yaml_file(schema, lines):
    head = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n" % (
        schema, MANIFEST_VERSION)
    return head + "\n" + "\n".join(lines) + "\n"


def winget(version, url, sha, releases):
    common = ["PackageIdentifier: " + PACKAGE, "PackageVersion: " + quoted(version)]
    tail = ["ManifestVersion: " + MANIFEST_VERSION]
    files = {}
    files[PACKAGE + ".yaml"] = yaml_file("version", common + [
        "DefaultLocale: en-US", "ManifestType: version"] + tail)
    files[PACKAGE + ".installer.yaml"] = yaml_file("installer", common + [
        "InstallerType: zip",
        "NestedInstallerType: portable",
        "NestedInstallerFiles:",
        "  - RelativeFilePath: " + EXE,
        "    PortableCommandAlias: " + ALIAS,
        "Commands:",
        "  - " + ALIAS,
        "Installers:",
        "  - Architecture: x64",
        "    InstallerUrl: " + quoted(url),
        "    InstallerSha256: " + sha.upper(),
        "ManifestType: installer"] + tail)
    for locale, kind in (("en-US", "defaultLocale"), ("zh-CN", "locale")):
        lines = common + [
            "PackageLocale: " + locale,
            "Publisher: Mureta",
            "PackageName: Mureta",
            "License: MIT",
            "ShortDescription: " + quoted(DESCRIPTION[locale]),
            "ReleaseNotesUrl: " + quoted(releases)]
        if kind == "defaultLocale":
            lines += ["Moniker: " + ALIAS, "Tags:"] + ["  - " + tag for tag in TAGS]
        files["%s.locale.%s.yaml" % (PACKAGE, locale)] = yaml_file(kind, lines + ["ManifestType: " + kind] + tail)
    return files


def scoop(version, url, sha, releases, download, zip_name):
    here = "$dir\\"
    manifest = {
        "version": version,
        "description": DESCRIPTION["en-US"],
        "homepage": releases,
        "license": "MIT",
        "architecture": {"64bit": {"url": url, "hash": sha.lower()}},
        # Portable mode, so that the settings and rules stay in the app's folder, which Scoop keeps
        # across updates through persist. A file persist does not find yet it would make a folder
        # of that name: an empty one is made first, which the program reads as no settings.
        "pre_install": [
            "New-Item \"" + here + "portable\" -ItemType File -Force | Out-Null",
            "foreach ($kept in '" + "', '".join(KEPT) + "') { if (!(Test-Path \"$persist_dir\\$kept\")) "
            "{ New-Item \"" + here + "$kept\" -ItemType File -Force | Out-Null } }",
        ],
        "bin": EXE,
        "shortcuts": [[EXE, "Mureta"]],
        "persist": KEPT,
        "checkver": {"url": releases, "regex": r"Mureta-([\d.]+)-win64\.zip"},
        "autoupdate": {"architecture": {"64bit": {
            "url": download + "/$version/" + zip_name.replace(version, "$version")}}},
    }
    return json.dumps(manifest, ensure_ascii=False, indent=4) + "\n"


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    dist, version, zip_name, download, releases = argv[1:]
    for what, value, pattern in (("version", version, SAFE_VERSION), ("zip name", zip_name, SAFE_ZIP),
                                 ("download address", download, SAFE_URL), ("releases address", releases, SAFE_URL)):
        if not pattern.match(value):
            print("manifests: the %s %r is not one the manifests can hold" % (what, value), file=sys.stderr)
            return 2
    if version not in zip_name:
        print("manifests: the zip %r is not of version %s" % (zip_name, version), file=sys.stderr)
        return 2
    with open(os.path.join(dist, zip_name), "rb") as archive:
        sha = hashlib.sha256(archive.read()).hexdigest()
    url = "%s/%s/%s" % (download.rstrip("/"), version, zip_name)
    folder = os.path.join(dist, "winget")
    os.makedirs(folder, exist_ok=True)
    for name, text in sorted(winget(version, url, sha, releases).items()):
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
    with open(os.path.join(dist, "mureta.json"), "w", encoding="utf-8", newline="\n") as out:
        out.write(scoop(version, url, sha, releases, download.rstrip("/"), zip_name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
