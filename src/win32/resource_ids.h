// Numbers of the program's resources, shared by the resource script and the code.
#pragma once

#define IDI_TAVLORA 1

#define IDB_HELP 101
#define IDB_HELP_DISABLED 102
#define IDB_BATCH 103
#define IDB_BATCH_DISABLED 104
#define IDB_ABOUT 105
#define IDB_ABOUT_DISABLED 106
#define IDB_CONTACT 111
#define IDB_HOME 112
#define IDB_DONATE 113
#define IDB_LOGO 114
// The same pictures drawn for 150 % and 200 % of the layout's size: the
// number of the 100 % picture plus these.
#define IDB_AT_150 1000
#define IDB_AT_200 2000
// 201 on: the product list's icons, numbered by the build (product_icon_ids.h).

#define IDD_INPUT 301
#define IDC_INPUT_PROMPT 302
#define IDC_INPUT_TEXT 303

#define IDD_FAILURES 311
#define IDC_FAILURES_ICON 312
#define IDC_FAILURES_HEADING 313
#define IDC_FAILURES_LIST 314
