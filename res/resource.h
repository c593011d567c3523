// Identifiers shared by the code and the resource script.
#pragma once

// String, menu, dialog and command numbers are separate sets, so a number has to be unique only
// within its own kind: 104 is a string, a dialog and a command here.
#define IDS_APP_TITLE           103
#define IDS_SETTINGS_VERSION    104
#define IDS_WINDOW_CLASS        109
// A target or a running instance that runs as administrator (240 to 249).
#define IDS_TARGET_REFUSED_TITLE 240
#define IDS_TARGET_REFUSED      241
#define IDS_HANDOFF_DENIED      242
#define IDS_EDIT_RULE_TITLE     220
#define IDS_UPDATE_CURRENT      200
#define IDS_UPDATE_FAILED       201
#define IDS_UPDATE_NO_CONNECTION 202
#define IDS_UPDATE_NOT_FOUND    203
#define IDS_UPDATE_TIMEOUT      204
#define IDS_UPDATE_CERTIFICATE  205
#define IDS_UPDATE_STATUS       206
#define IDS_UPDATE_NOT_VERSION  207

#define IDI_APP                 130

#define IDR_MAINMENU            109
// Shares 109 with the menu, which is no clash: Windows looks a resource up by its type and its
// number together.
#define IDR_ACCEL               109
#define IDR_TRAYMENU            135

#define IDD_TABHOST             101
#define IDD_TARGET_PAGE         104
#define IDD_SETTINGS_PAGE       132
#define IDD_ABOUT               134
#define IDD_UPDATE              136
#define IDD_RULES_PAGE          140
#define IDD_ADD_RULE            141

// Command ids arrive in the low word of WM_COMMAND's wParam, so they must stay below 65536 and
// apart from the control ids of any window that handles both.
#define IDM_ABOUT               104
#define IDM_EXIT                105
#define IDM_TRAY_SHOW           32773
#define IDM_TRAY_EXIT           32777
#define IDM_TRAY_STOP           32779
#define IDM_TRAY_WINDOWS        32780
#define IDM_TRAY_OPT_MINIMIZE   32788
#define IDM_TRAY_OPT_FOREGROUND 32789
#define IDM_TRAY_OPT_BORDERLESS 32790
#define IDM_TRAY_OPT_FULLSCREEN 32791
#define IDM_CHECK_UPDATES       32793
// The numbers from 2000 to 2100 are kept clear: no other command or control id in this list falls
// between the two bounds, and a new one should not either.
#define IDM_WINDOW_BASE         2000
#define IDM_WINDOW_LAST         2100

// A window message, not a resource: 1025 is WM_USER + 1, so its meaning belongs to the window that
// receives it. A dialog would take the same number for DM_SETDEFID.
#define WM_TRAYICON             1025
#define ID_SYNC_SETTINGS        1026

#define IDC_TAB                 1000
// TargetPageProc refills this list each time it drops down, and passes the selected index, not a
// window handle, to StartLock.
#define IDC_TARGET_COMBO        1001
#define IDC_START               1002
#define IDC_STOP                1003
#define IDC_OPT_MINIMIZE        1004
#define IDC_OPT_FOREGROUND      1005
#define IDC_OPT_BORDERLESS      1006
#define IDC_OPT_FULLSCREEN      1007
#define IDC_APPLY               1008
#define IDC_CANCEL              1009
#define IDC_ABOUT_TITLE         1010
#define IDC_VERSION             1011
#define IDC_UPDATE_LINK         1013
// The fifth option box does not follow the other four: counting on from IDC_OPT_MINIMIZE, 1004 + 4
// gives 1008, which is IDC_APPLY. Code that walks the boxes needs a list of ids, not arithmetic.
#define IDC_OPT_CHECK_UPDATES   1016
#define IDC_RULES_LIST          1030
#define IDC_RULES_ADD           1031
#define IDC_RULES_REMOVE        1032
#define IDC_RULES_EDIT          1033
#define IDC_RULES_LOGON         1034
#define IDC_ADD_WINDOW          1040
#define IDC_ADD_BY_PROGRAM      1041
#define IDC_ADD_PROGRAM         1042
#define IDC_ADD_BY_TITLE        1043
#define IDC_ADD_TITLE           1044
#define IDC_ADD_FILLS           1045
#define IDC_ADD_BORDERLESS      1046
#define IDC_ADD_FULLSCREEN      1047
#define IDC_ADD_MONITOR         1048
#define IDC_ADD_NAME            1049
// Out of numeric order: 1050 and 1051 below are taken as well, so look through the whole list
// before picking a new number.
#define IDC_RULES_CHANGE        1060
#define IDC_ADD_HINT            1050
// ShowWayOut sets this control's text through the target page's handle, so the control has to be
// on that page.
#define IDC_TARGET_WAY_OUT      1051

// The texts the code puts together: 300 to 499.
#define IDS_TAB_TARGET               300
#define IDS_TAB_SETTINGS             301
#define IDS_TAB_RULES                302
#define IDS_TRAY_WINDOWS             303
#define IDS_COLUMN_NAME              304
#define IDS_COLUMN_MATCH             305
#define IDS_COLUMN_OPTIONS           306
#define IDS_MATCH_PROGRAM            307
#define IDS_MATCH_TITLE              308
#define IDS_MATCH_ANY_FULL           309
#define IDS_MATCH_WHEN_FULL          310
#define IDS_MATCH_BETWEEN            311
#define IDS_OPTION_BORDERLESS        312
#define IDS_OPTION_KEEP_BORDER       313
#define IDS_OPTION_FULLSCREEN        314
#define IDS_OPTION_NOT_FULLSCREEN    315
#define IDS_OPTION_MONITOR           316
#define IDS_OPTION_BETWEEN           317
#define IDS_ROW_FAULT                318
#define IDS_RULES_TOO_LARGE          319
#define IDS_RULES_UNREADABLE         320
#define IDS_LOGON_FAILED             321
#define IDS_REMOVE_QUESTION          322
#define IDS_RULE_LEFT_OUT            323
#define IDS_RULE_BOTH_MATCHES        324
#define IDS_OPEN_FAILED              325
#define IDS_WRITE_FAILED             326
#define IDS_ADD_NOTHING_TO_MATCH     327
#define IDS_ADD_BAD_MATCH            328
#define IDS_ADD_BAD_NAME             329
#define IDS_ADD_NAME_TAKEN           330
#define IDS_ADD_RULE_GONE            331
#define IDS_ADD_ANY_FULL_NAME        332
#define IDS_FILE_FAULTS              333
#define IDS_FILE_MORE_FAULTS         334
#define IDS_FILE_FAULTS_END          335
#define IDS_FILE_TOO_LARGE           336
// The fault texts run without a gap from 337 to 349 and 350 is taken, so a further one cannot be
// numbered next to them.
#define IDS_FAULT_ENCODING           337
#define IDS_FAULT_NOT_A_KEY          338
#define IDS_FAULT_OUTSIDE_RULE       339
#define IDS_FAULT_BAD_NAME           340
#define IDS_FAULT_DUPLICATE_NAME     341
#define IDS_FAULT_UNKNOWN_KEY        342
#define IDS_FAULT_BAD_VALUE          343
#define IDS_FAULT_EMPTY_VALUE        344
#define IDS_FAULT_REPEATED_KEY       345
#define IDS_FAULT_TOO_LONG           346
#define IDS_FAULT_NOTHING_TO_MATCH   347
#define IDS_FAULT_TOO_MANY           348
#define IDS_FAULT_OTHER              349
#define IDS_USAGE                    350
#define IDS_REFUSAL                  351
#define IDS_REFUSE_UNKNOWN_OPTION    352
#define IDS_REFUSE_MISSING_VALUE     353
#define IDS_REFUSE_EMPTY_VALUE       354
#define IDS_REFUSE_TAKES_NO_VALUE    355
#define IDS_REFUSE_UNKNOWN_KEY       356
#define IDS_REFUSE_TWO_KEYS          357
#define IDS_REFUSE_NO_KEY            358
#define IDS_REFUSE_TOO_LONG          359
#define IDS_REFUSE_REPEATED          360
#define IDS_REFUSE_NOT_ALONE         361
#define IDS_REFUSE_BAD_NAME          362
#define IDS_REFUSE_SAVE_NEEDS_RULE   363
#define IDS_REFUSE_NOT_WITH_SAVE     364
#define IDS_REFUSE_NOT_WITH_FORGET   365
#define IDS_REFUSE_NOT_WRITABLE      366
#define IDS_REFUSE_OTHER             367
#define IDS_RULES_NOT_WRITTEN        368
#define IDS_HOTKEY_HELD              369
#define IDS_SYSTEM_ERROR             370
#define IDS_CODE_PAGE                371
#define IDS_CODE_PAGE_TURNS_UTF8     372
#define IDS_CODE_PAGE_CANNOT_HOLD    373
// Shown as it stands when there is no hotkey; it does not pass through FilledText, so a %1 in it
// would appear literally.
#define IDS_WAY_OUT                  390
// Here %1 stands for the hotkey's combination, the only part ShowWayOut hands over; %2 to %9 would
// come out as nothing.
#define IDS_WAY_OUT_HOTKEY           391
#define IDS_RULES_HEAD               392
#define IDS_PORTABLE_READ_ONLY       374

#ifndef IDC_STATIC
// Shared by controls the code never looks up, since GetDlgItem could not tell them apart. The
// guard lets a definition from an earlier header stand.
#define IDC_STATIC              (-1)
#endif

// The logo bitmap is the one resource addressed by name.
#ifdef RC_INVOKED
#define IDB_LOGO "@ECHO OFF"
#else
// The resource compiler defines RC_INVOKED and takes the plain literal above; C++ code gets the
// wide one for the W functions. Both must spell the same name, or the bitmap is not found.
#define IDB_LOGO L"@ECHO OFF"
#endif
