; pellarune.nsi: the installer of pellarune.scr for all users, and its uninstaller.
; Built by makensis (installer/CMakeLists.txt) with VERSION, SCR, OUTFILE and HOME_PAGE (the build's
; HOME_PAGE_URL, which the entry and the finish page link to) defined, and SIGN (a
; command that signs the file it is given) for a signed release; it owns the system-folder copy, the
; Apps and Features entry and, when asked, the current user's choice of saver. installer/pellarune.wxs
; is the same install as an MSI; the two refuse to install over each other.
;
; Switches: /S installs silently; /SETSAVER also makes Pellarune the current user's screen saver
; (in silent mode only with it; the interactive installer offers the same as a checked component).
;
; A running saver is ended (a screen saver loses nothing by it) so that its file can be replaced
; or removed at once. The old file is first moved aside, which Windows allows even while it runs;
; if it still cannot be deleted, it goes at the next restart and the exit code is 3010.

!macro REQUIRE_DEFINE name
  !ifndef ${name}
    !error "makensis -DVERSION=x.y.z -DSCR=path/to/pellarune.scr -DOUTFILE=path/to/setup.exe -DHOME_PAGE=https://... pellarune.nsi"
  !endif
!macroend
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE SCR
!insertmacro REQUIRE_DEFINE OUTFILE
!insertmacro REQUIRE_DEFINE HOME_PAGE

Unicode true
; A 64-bit installer is a 64-bit process: $SYSDIR is the real System32, where the Screen Saver
; settings list looks, not the 32-bit SysWOW64 that file-system redirection would give.
Target amd64-unicode
SetCompressor /SOLID lzma
; File times of the build machine would make every build's bytes differ.
SetDateSave off
RequestExecutionLevel admin
ManifestSupportedOS all
; The wizard draws sharp on scaled displays (the saver itself stays unaware of DPI).
ManifestDPIAware true

; The uninstaller gets a description of its own (makensis gives it the installer's version
; block), then is signed before it is packed into the installer; the installer is signed after.
!ifdef DESCRIBE_UNINSTALLER
  !uninstfinalize '${DESCRIBE_UNINSTALLER} "%1"' = 0
!endif
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Pellarune"
!define PUBLISHER "Pellarune developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellarune"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SAVER_FILE "pellarune.scr"
; The MSI's UpgradeCode (installer/pellarune.wxs): the same for every version of that package.
!define MSI_UPGRADE_CODE "{6E0C7A52-3B8F-4C1D-9A47-2F5B8D1E6C93}"

; Exit codes besides 0, 1 (cancelled by the user) and 2 (NSIS's own for an aborted install):
; ERROR_ELEVATION_REQUIRED, ERROR_PRODUCT_VERSION (the MSI package is installed) and
; ERROR_SUCCESS_REBOOT_REQUIRED. EXIT_NOT_WRITTEN is also 2: a file that could not be written.
!define EXIT_NOT_ADMIN 740
!define EXIT_OTHER_PACKAGE 1638
!define EXIT_RESTART 3010
!define EXIT_NOT_WRITTEN 2

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} screen saver setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (C) ${PUBLISHER}"

; The wizard in the system's colours, so that a high-contrast theme is honoured.
; makensis reads paths from the script's own folder.
!define MUI_ICON "../resources/pellarune.ico"
!define MUI_UNICON "../resources/pellarune.ico"
!define MUI_BGCOLOR "SYSCLR:Window"
!define MUI_TEXTCOLOR "SYSCLR:WindowText"
!define MUI_LICENSEPAGE_BGCOLOR "/windows"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}, a clock drawn as a panel of dots on every \
  monitor, for all users of this computer.$\r$\n$\r$\nA running ${PRODUCT} screen saver is ended first.$\r$\n$\r$\n\
  Click Next to continue."
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed. Choose it, or change its wait, in the \
  Screen Saver settings."
!define MUI_FINISHPAGE_LINK "${PRODUCT} home page"
!define MUI_FINISHPAGE_LINK_LOCATION "${HOME_PAGE}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "../LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!macro REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} goes into the Windows system folder for all users, which needs \
      administrator rights. Run this program as an administrator." /SD IDOK
    SetErrorLevel ${EXIT_NOT_ADMIN}
    Quit
  ${EndIf}
!macroend

; Ends every running pellarune.scr. taskkill finds nothing and fails when none runs; either way
; what follows does not rely on it (a file moved aside may still be running).
!macro DEFINE_END_RUNNING_SAVER prefix
  Function ${prefix}EndRunningSaver
    nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM ${SAVER_FILE}'
    Pop $0
  FunctionEnd
!macroend

; Moves the file $0 to a free name beside it ($0.old-1 .. $0.old-9), which Windows allows even
; while the file runs. $1 is that name, or "" when $0 is not a file; the error flag is set when
; it could not be moved.
!macro DEFINE_MOVE_ASIDE prefix
  Function ${prefix}MoveAside
    StrCpy $1 ""
    ClearErrors
    ${If} ${FileExists} "$0"
    ${AndIfNot} ${FileExists} "$0\*.*"
      StrCpy $2 1
      ${Do}
        StrCpy $1 "$0.old-$2"
        ; A name still held by a file that waits for a restart is skipped.
        Delete "$1"
        ${IfNot} ${FileExists} "$1"
          ClearErrors
          Rename "$0" "$1"
          ${Break}
        ${EndIf}
        IntOp $2 $2 + 1
        ${If} $2 > 9
          SetErrors
          ${Break}
        ${EndIf}
      ${Loop}
      ${If} ${Errors}
        StrCpy $1 ""
        SetErrors
      ${EndIf}
    ${EndIf}
  FunctionEnd
!macroend

; Deletes the file $1 moved aside by MoveAside. A program that was just ended lets go of its
; file within moments; one that still runs keeps it until the next restart.
!macro DEFINE_DISCARD prefix
  Function ${prefix}Discard
    ${If} $1 != ""
      ${For} $2 1 15
        Delete "$1"
        ${IfNot} ${FileExists} "$1"
          ${Break}
        ${EndIf}
        Sleep 200
      ${Next}
      ${If} ${FileExists} "$1"
        Delete /REBOOTOK "$1"
        DetailPrint "$1 is still in use: it is removed at the next restart."
      ${EndIf}
    ${EndIf}
  FunctionEnd
!macroend

!insertmacro DEFINE_END_RUNNING_SAVER ""
!insertmacro DEFINE_MOVE_ASIDE ""
!insertmacro DEFINE_DISCARD ""
!insertmacro DEFINE_END_RUNNING_SAVER "un."
!insertmacro DEFINE_MOVE_ASIDE "un."
!insertmacro DEFINE_DISCARD "un."

; An install that cannot complete removes what it wrote and puts back the files it moved aside
; ($R1 the saver, $R2 the uninstaller; $R8 and $R7 say whether it began to write each): the
; earlier version, if any, stays as it was.
Function RollBack
  ${If} $R8 != ""
    Delete "$SYSDIR\${SAVER_FILE}"
  ${EndIf}
  ${If} $R1 != ""
    Rename "$R1" "$SYSDIR\${SAVER_FILE}"
  ${EndIf}
  ${If} $R7 != ""
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}
  ${If} $R2 != ""
    Rename "$R2" "$INSTDIR\uninstall.exe"
  ${EndIf}
  RMDir "$INSTDIR"
FunctionEnd

!macro FAIL_INSTALL message
  DetailPrint "${message} Nothing was changed."
  Call RollBack
  MessageBox MB_OK|MB_ICONSTOP "${message} Nothing was changed." /SD IDOK
  SetErrorLevel ${EXIT_NOT_WRITTEN}
  Abort
!macroend

Section "${PRODUCT} screen saver (required)" SectionSaver
  SectionIn RO
  SetRegView 64
  StrCpy $R1 ""
  StrCpy $R2 ""
  StrCpy $R7 ""
  StrCpy $R8 ""
  Call EndRunningSaver

  ; Each old file steps aside before its new one is written, so that a running or just-ended
  ; saver cannot block it, and is put back if anything fails.
  StrCpy $0 "$SYSDIR\${SAVER_FILE}"
  Call MoveAside
  StrCpy $R1 $1
  ${If} ${Errors}
    !insertmacro FAIL_INSTALL "Could not move the installed $SYSDIR\${SAVER_FILE} aside."
  ${EndIf}
  SetOutPath "$SYSDIR"
  StrCpy $R8 "begun"
  ; A file that cannot be written is reported below, with the rollback, instead of in NSIS's
  ; own Abort/Retry/Ignore box.
  SetOverwrite try
  ClearErrors
  File "/oname=${SAVER_FILE}" "${SCR}"
  ${If} ${Errors}
    !insertmacro FAIL_INSTALL "Could not write $SYSDIR\${SAVER_FILE}."
  ${EndIf}

  StrCpy $0 "$INSTDIR\uninstall.exe"
  Call MoveAside
  StrCpy $R2 $1
  ${If} ${Errors}
    !insertmacro FAIL_INSTALL "Could not move the installed $INSTDIR\uninstall.exe aside."
  ${EndIf}
  StrCpy $R7 "begun"
  ClearErrors
  CreateDirectory "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    !insertmacro FAIL_INSTALL "Could not write $INSTDIR\uninstall.exe."
  ${EndIf}

  ; The entry last, once both files are in place; one entry under a fixed key, so an upgrade
  ; rewrites it instead of adding a second.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$SYSDIR\${SAVER_FILE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOME_PAGE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${HOME_PAGE}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; Apps and Features shows EstimatedSize in KiB: the saver and the uninstaller.
  ${GetSize} "$SYSDIR" "/M=${SAVER_FILE} /S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=uninstall.exe /S=0K /G=0" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  StrCpy $1 $R1
  Call Discard
  StrCpy $1 $R2
  Call Discard
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_RESTART}
  ${EndIf}
SectionEnd

Section "Make ${PRODUCT} my screen saver" SectionChoose
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$SYSDIR\${SAVER_FILE}"
  WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
SectionEnd

Function .onInit
  !insertmacro REQUIRE_ADMIN
  ; One package owns the machine's copy at a time: two would leave two entries, each
  ; removing a file the other still lists.
  System::Call 'msi::MsiEnumRelatedProductsW(w "${MSI_UPGRADE_CODE}", i 0, i 0, w .r1) i .r0'
  ${If} $0 == 0
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is installed from its Windows Installer package (.msi) on this \
      computer. Remove it in Apps and Features first, or upgrade it with the newer .msi." /SD IDOK
    SetErrorLevel ${EXIT_OTHER_PACKAGE}
    Quit
  ${EndIf}
  ; An administrator who deploys silently chooses the desktop change with /SETSAVER.
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/SETSAVER" $1
    ${If} ${Errors}
      SectionSetFlags ${SectionChoose} 0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro REQUIRE_ADMIN
FunctionEnd

Section "Uninstall"
  SetRegView 64
  Call un.EndRunningSaver
  ; The current user's saver goes back to none only while it is still this one; the user's
  ; settings under Software\ScreenSavers\pellarune stay for a later install.
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$SYSDIR\${SAVER_FILE}"
  ${If} $0 == "$SYSDIR\${SAVER_FILE}"
  ${OrIf} $0 == "$1"
    DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  ${EndIf}
  ; Moved aside first, so that the name is free at once even if the file is still in use.
  StrCpy $0 "$SYSDIR\${SAVER_FILE}"
  Call un.MoveAside
  ${If} ${Errors}
    Delete /REBOOTOK "$SYSDIR\${SAVER_FILE}"
  ${Else}
    Call un.Discard
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} ${RebootFlag}
    SetErrorLevel ${EXIT_RESTART}
  ${EndIf}
  ; Run in place (_?=), the uninstaller cannot delete its own file while it runs: that file
  ; alone waits for the next restart, which nothing else needs, so it does not ask for one.
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
SectionEnd
