; The Windows installer, built by scripts/windows.sh --installer with Debian's makensis:
;   makensis -DSETTINGS=<installer.nsh> -DFILES=<package folder> -DUNINSTALL_LIST=<nsh>
;            -DOUTFILE=<setup.exe> installer.nsi
; A per-user install (no administrator) into %LOCALAPPDATA%\Programs\Vexmoor Push: a Start
; menu shortcut, an entry in "Installed apps" and the one-click link schemes, all under
; HKCU. /S installs silently. The uninstaller removes what the installer added and leaves
; the user's data (the window's storage in %LOCALAPPDATA%\Vexmoor Push, the settings in
; %APPDATA%\Vexmoor Push, an adb.exe put in bin\) unless asked: "uninstall.exe /S /PURGE", or Yes to its question.

!include "${SETTINGS}"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define APP "Vexmoor Push"
!define EXE "vexmoor-push.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VexmoorPush"

Name "${APP}"
OutFile "${OUTFILE}"
; The programs are 64-bit; so is the installer (Wine here runs 64-bit programs only).
Target amd64-unicode
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP}"
SetCompressor /SOLID lzma
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "vexmoor-push.ico"
!define MUI_UNICON "vexmoor-push.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A link scheme opened by the app: "<exe>" "%1".
!macro CLAIM_SCHEME SCHEME DESCRIPTION
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "" "${DESCRIPTION}"
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\${SCHEME}\DefaultIcon" "" "$INSTDIR\vexmoor-push.ico"
  WriteRegStr HKCU "Software\Classes\${SCHEME}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
!macroend

; Removed only while it still opens this install: another program may have claimed it since.
!macro RELEASE_SCHEME SCHEME
  ReadRegStr $0 HKCU "Software\Classes\${SCHEME}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\${EXE}" "%1"'
    DeleteRegKey HKCU "Software\Classes\${SCHEME}"
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${FILES}/*"
  File "vexmoor-push.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\vexmoor-push.ico"

  !insertmacro CLAIM_SCHEME "beatsaver" "URL:BeatSaver One-Click"
  !insertmacro CLAIM_SCHEME "bsplaylist" "URL:BeatSaver Playlist One-Click"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${PROJECT_PAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vexmoor-push.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The user's data goes only when asked: /PURGE, or Yes (a silent uninstall answers No).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  StrCpy $R2 "keep"
  ${IfNot} ${Errors}
    StrCpy $R2 "purge"
  ${Else}
    MessageBox MB_YESNO|MB_DEFBUTTON2 "Also remove your ${APP} settings and the adb copied into its bin folder?" /SD IDNO IDNO keep
    StrCpy $R2 "purge"
    keep:
  ${EndIf}

  Delete "$SMPROGRAMS\${APP}.lnk"
  !insertmacro RELEASE_SCHEME "beatsaver"
  !insertmacro RELEASE_SCHEME "bsplaylist"

  ; Exactly the files the installer put there, then their folders once empty.
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\vexmoor-push.ico"
  Delete "$INSTDIR\uninstall.exe"
  ${If} $R2 == "purge"
    RMDir /r "$INSTDIR\bin"
    RMDir /r "$LOCALAPPDATA\${APP}"
    RMDir /r "$APPDATA\${APP}"
  ${EndIf}
  RMDir "$INSTDIR\bin"
  RMDir "$INSTDIR"

  ; Last, so that the entry goes once everything else has.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
