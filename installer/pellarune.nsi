; pellarune.nsi: the installer of pellarune.scr for all users, and its uninstaller.
; Built by makensis (installer/CMakeLists.txt) with VERSION, SCR and OUTFILE defined; it owns the
; system-folder copy, the Apps and Features entry and, when asked, the current user's choice of saver.
;
; Switches: /S installs silently; /SETSAVER also makes Pellarune the current user's screen saver
; (in silent mode only with it; the interactive installer offers the same as a checked component).

!macro REQUIRE_DEFINE name
  !ifndef ${name}
    !error "makensis -DVERSION=x.y.z -DSCR=path/to/pellarune.scr -DOUTFILE=path/to/setup.exe pellarune.nsi"
  !endif
!macroend
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE SCR
!insertmacro REQUIRE_DEFINE OUTFILE

Unicode true
; A 64-bit installer is a 64-bit process: $SYSDIR is the real System32, where the Screen Saver
; settings list looks, not the 32-bit SysWOW64 that file-system redirection would give.
Target amd64-unicode
SetCompressor /SOLID lzma
; File times of the build machine would make every build's bytes differ.
SetDateSave off
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Pellarune"
!define PUBLISHER "Pellarune developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellarune"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SAVER_FILE "pellarune.scr"
; ERROR_ELEVATION_REQUIRED, and a distinct code for a system folder that cannot be written.
!define EXIT_NOT_ADMIN 740
!define EXIT_NOT_WRITTEN 2

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; makensis reads paths from the script's own folder.
Icon "../resources/pellarune.ico"
UninstallIcon "../resources/pellarune.ico"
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

Page components
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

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

Section "${PRODUCT} screen saver (required)" SectionSaver
  SectionIn RO
  SetRegView 64
  ; An earlier version's entry, if any: a failed upgrade must leave that install as it was.
  ReadRegStr $R9 HKLM "${UNINSTALL_KEY}" "DisplayVersion"

  ; The saver first: if the system folder cannot be written, nothing else is left behind.
  SetOutPath "$SYSDIR"
  ClearErrors
  File "/oname=${SAVER_FILE}" "${SCR}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "Could not write $SYSDIR\${SAVER_FILE}. Nothing was installed." /SD IDOK
    SetErrorLevel ${EXIT_NOT_WRITTEN}
    Abort
  ${EndIf}

  ClearErrors
  CreateDirectory "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    ${If} $R9 == ""
      Delete "$SYSDIR\${SAVER_FILE}"
    ${EndIf}
    RMDir "$INSTDIR"
    MessageBox MB_OK|MB_ICONSTOP "Could not write $INSTDIR\uninstall.exe. Nothing was installed." /SD IDOK
    SetErrorLevel ${EXIT_NOT_WRITTEN}
    Abort
  ${EndIf}

  ; One entry under a fixed key, so an upgrade rewrites it instead of adding a second.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$SYSDIR\${SAVER_FILE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; Apps and Features shows EstimatedSize in KiB: the saver and the uninstaller.
  ${GetSize} "$SYSDIR" "/M=${SAVER_FILE} /S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Make ${PRODUCT} my screen saver" SectionChoose
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$SYSDIR\${SAVER_FILE}"
  WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
SectionEnd

Function .onInit
  !insertmacro REQUIRE_ADMIN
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
  ; The current user's saver goes back to none only while it is still this one; the user's
  ; settings under Software\ScreenSavers\pellarune stay for a later install.
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$SYSDIR\${SAVER_FILE}"
  ${If} $0 == "$SYSDIR\${SAVER_FILE}"
  ${OrIf} $0 == "$1"
    DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  ${EndIf}
  Delete "$SYSDIR\${SAVER_FILE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
