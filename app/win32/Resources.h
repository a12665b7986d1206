#pragma once
// The numbers of the Windows window's resources: the window's controls
// keep the numbers of the Linux window's, the pictures theirs.

// Dialogs.
#define IDD_ABOUT 100
#define IDD_NUMBER 120
#define IDD_DETAILS 130
#define IDI_PAGINOR 271

#define IDC_ABOUT_PRODUCT 1020
#define IDC_ABOUT_ICON 1021
#define IDC_ABOUT_COPYRIGHT 1022
#define IDC_ABOUT_LICENCE 1023
#define IDC_NUMBER_TEXT 1201
#define IDC_NUMBER_EDIT 1202
#define IDC_NUMBER_SPIN 1203
#define IDC_DETAILS_HEADING 1301
#define IDC_DETAILS_TEXT 1302
#define IDC_DETAILS_COPY 1303

// The main window's controls.
#define IDC_STOP 1000
#define IDC_CONVERT_ALL 1001
#define IDC_ADD_FILES 1002
#define IDC_REMOVE_SELECTED 1003
#define IDC_FILE_LIST 1006
#define IDC_BROWSE 1008
#define IDC_REMOVE_ALL 1011
#define IDC_OUTPUT_FOLDER 1017
#define IDC_SAVE_BESIDE 1026
#define IDC_CUSTOMIZE 1027
#define IDC_CONVERT_SELECTED 1028
#define IDC_ADD_FOLDER 1029
#define IDC_HELP_BUTTON 1030
#define IDC_PROGRESS 1031
#define IDC_OUTPUT_LABEL 1033
#define IDC_HOME_LINK 1036
#define IDC_ADS_PANEL 1038
#define IDC_SUMMARY 1040
#define IDC_FAILED_ONLY 1041
#define IDC_OPEN_OUTPUT 1042
#define IDC_BOOK_COUNT 1043
#define IDC_ADS_LINK 1044

// Menu commands.
#define IDM_ABOUT 16
#define IDM_HELP 2001
#define IDM_BOOKS_AT_ONCE 2002
#define IDM_TIME_LIMIT 2003
#define IDM_MEMORY_LIMIT 2004
#define IDM_EPUB3 2005
#define IDM_EPUB2 2006
#define IDM_ROW_FIRST 2100
