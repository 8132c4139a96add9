; The Windows installer: tavlora-<version>-setup.exe, made by makensis in the
; Windows build (packaging/CMakeLists.txt passes the defines below).
;
;   VERSION       the version, "2.7.0"
;   VERSION_QUAD  the version and the build number, "2.7.0.27000"
;   PUBLISHER     who makes Tavlora, for "Apps & features"
;   HOMEPAGE      the product's page
;   PROGRAMS_NSH  a generated file with the macros InstallPrograms and
;                 RemovePrograms and the define MENU_PROGRAM (the program
;                 that the Start-menu shortcut starts)
;   OUTFILE       where the installer goes
;   ICON          the program's icon, for the installer and the uninstaller
;                 (NSIS's own when not defined)
;
; An administrator installs for every user into Program Files; any other user,
; or an administrator who passes /CurrentUser, installs for himself into his
; local application data, with the Start-menu entry and the "Apps & features"
; entry in his own profile and registry. /S installs and uninstalls silently.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; Administrators are asked to elevate; other users run as themselves.
RequestExecutionLevel highest

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${PROGRAMS_NSH}"

!define PRODUCT "Tavlora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"
; Explorer's menu on folders: "Join pictures with Tavlora" starts the window
; with the folder, which it joins with the default settings.
!define FOLDER_VERB_KEY "Software\Classes\Directory\shell\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CurrentUser" $1
  ${IfNot} ${Errors}
    StrCpy $2 "user"
  ${Else}
    UserInfo::GetAccountType
    Pop $2
  ${EndIf}
  ${If} $2 == "Admin"
    SetShellVarContext all
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  !insertmacro InstallPrograms
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${MENU_PROGRAM}"

  ; SHCTX is HKLM for every user, HKCU for one, as SetShellVarContext chose.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${MENU_PROGRAM},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; For the users the installation is for, as the entry above: HKCU for
  ; one, HKLM for every user (an administrator's own HKCU would leave the
  ; others without it and outlive an uninstall by another administrator).
  WriteRegStr SHCTX "${FOLDER_VERB_KEY}" "" "Join pictures with ${PRODUCT}"
  WriteRegStr SHCTX "${FOLDER_VERB_KEY}" "Icon" "$INSTDIR\${MENU_PROGRAM},0"
  WriteRegStr SHCTX "${FOLDER_VERB_KEY}\command" "" '"$INSTDIR\${MENU_PROGRAM}" "%1"'
  ; "Apps & features" shows the size in KB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  SetRegView 64
  ; Installed for every user when the machine's entry names this folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !insertmacro RemovePrograms
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${FOLDER_VERB_KEY}"
  ; Last: once it is gone, so is everything else.
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
