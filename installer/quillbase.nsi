; Per-user installer of Quillbase: no administrator rights, the program under
; %LOCALAPPDATA%\Programs\Quillbase, shortcuts, an uninstaller listed in "Apps & features".
; Business files live in the data folder, never in the program's folder, so an upgrade in
; place and an uninstall both leave them as they are.
; makensis -DVERSION=x.y.z -DPROGRAM_DIR=<folder with quillbase.exe> -DOUTFILE=<setup.exe>

; A 64-bit setup for a 64-bit program: it also runs where no 32-bit layer is installed.
Target amd64-unicode
!include "MUI2.nsh"

!ifndef VERSION
  !error "VERSION is required"
!endif
!ifndef PROGRAM_DIR
  !error "PROGRAM_DIR is required"
!endif
!ifndef OUTFILE
  !define OUTFILE "QuillbaseSetup-${VERSION}.exe"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillbase"

Name "Quillbase"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Quillbase"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Quillbase"
VIAddVersionKey "FileDescription" "Quillbase setup"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Quillbase"

!define MUI_ICON "${PROGRAM_DIR}\quillbase.ico"
!define MUI_UNICON "${PROGRAM_DIR}\quillbase.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillbase.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Quillbase"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Quillbase has been removed"
!define MUI_FINISHPAGE_TEXT "The program has been removed from this computer.$\r$\n$\r$\nYour business files, backups and offline records were left in place (in $LOCALAPPDATA\Corvalent\Quillbase). Installing Quillbase again opens them as they were."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

Section "Quillbase" SecMain
  SetShellVarContext current
  ; An open Quillbase holds its executable: ask to close it rather than leave a half upgrade.
  retry:
  ClearErrors
  FileOpen $0 "$INSTDIR\quillbase.exe" a
  IfErrors 0 writable
    IfFileExists "$INSTDIR\quillbase.exe" 0 writable
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Quillbase is open. Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
    Abort
  writable:
  FileClose $0

  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\quillbase.exe"
  File "${PROGRAM_DIR}\quillbase.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Quillbase.lnk" "$INSTDIR\quillbase.exe" "" "$INSTDIR\quillbase.ico"
  CreateShortCut "$DESKTOP\Quillbase.lnk" "$INSTDIR\quillbase.exe" "" "$INSTDIR\quillbase.ico"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quillbase"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quillbase"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillbase.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SecMain} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Quillbase.lnk"
  Delete "$DESKTOP\Quillbase.lnk"
  ; Only the program's own files: the business data lives elsewhere and stays.
  Delete "$INSTDIR\quillbase.exe"
  Delete "$INSTDIR\quillbase.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
