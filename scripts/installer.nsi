; The Tapehound installer: puts ml_tapehound.dll (the i686 build, the one the
; player loads) into the player's Plugins folder and the help document into
; Plugins\Tapehound, and leaves an uninstaller there. Built by scripts/package:
;   makensis -DDIST=<dist folder> -DVERSION=<x.y.z> scripts/installer.nsi
;
; Silent use: setup.exe /S [/D=C:\path\to\player]
;             uninstall.exe /S [/REMOVEHISTORY]
; The uninstaller keeps the user's show history unless asked to remove it.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef DIST
  !error "define DIST, the folder holding ml_tapehound.dll and tapehound.mht"
!endif
!ifndef VERSION
  !define VERSION "1.20.34"
!endif

!define PRODUCT "Tapehound"
; Where the player's own installer records its folder; its uninstall entry
; is the fallback.
!define PLAYER_KEY "Software\Winamp"
!define PLAYER_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tapehound"

Name "${PRODUCT}"
OutFile "${DIST}\tapehound-setup.exe"
InstallDir "$PROGRAMFILES\Winamp"
InstallDirRegKey HKCU "${PLAYER_KEY}" ""
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" ""

!define MUI_ABORTWARNING
!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder of the player (the folder holding winamp.exe). Tapehound goes into its Plugins folder. Close the player before you install."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckPlayerFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ; InstallDirRegKey has put the player's registry entry, or /D= the user's
  ; folder, into $INSTDIR; only when neither did does the player's uninstall
  ; entry name the folder.
  ${If} $INSTDIR == "$PROGRAMFILES\Winamp"
    ReadRegStr $0 HKLM "${PLAYER_UNINSTALL_KEY}" "UninstallString"
    ${If} $0 != ""
      ; "C:\Player\uninstall.exe" /args: the quoted program's folder.
      StrCpy $1 $0 1
      ${If} $1 == '"'
        StrCpy $0 $0 "" 1
        StrCpy $2 0
        ${Do}
          StrCpy $1 $0 1 $2
          ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
          ${IfThen} $1 == '"' ${|} ${ExitDo} ${|}
          IntOp $2 $2 + 1
        ${Loop}
        StrCpy $0 $0 $2
      ${EndIf}
      ${GetParent} $0 $0
      ${If} ${FileExists} "$0\winamp.exe"
        StrCpy $INSTDIR $0
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function CheckPlayerFolder
  ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "$INSTDIR does not hold winamp.exe.$\r$\nInstall Tapehound there anyway?" /SD IDYES IDYES +2
    Abort
  ${EndIf}
FunctionEnd

Section "Tapehound" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR\Plugins"
  File "${DIST}\ml_tapehound.dll"
  SetOutPath "$INSTDIR\Plugins\Tapehound"
  File "${DIST}\tapehound.mht"
  WriteUninstaller "$INSTDIR\Plugins\Tapehound\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (player plug-in)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Plugins\Tapehound\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Plugins\Tapehound\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; ---------------------------------------------------------------- uninstall
; The uninstaller lives in Plugins\Tapehound, so $INSTDIR is that folder.

Var PlayerPlugins

Section "un.Tapehound" SecUninstall
  SectionIn RO
  Delete "$PlayerPlugins\ml_tapehound.dll"
  Delete "$INSTDIR\tapehound.mht"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Also remove my show history" SecHistory
  Delete "$INSTDIR\history.xml"
  Delete "$INSTDIR\history.xml.bak*"
  Delete "$INSTDIR\history.xml.lock"
  Delete "$INSTDIR\history.xml.tmp-*"
SectionEnd

Section "-un.Folder"
  ; Only when empty: whatever the user keeps there stays.
  RMDir "$INSTDIR"
SectionEnd

; After the sections, whose indexes it uses.
Function un.onInit
  ${GetParent} "$INSTDIR" $PlayerPlugins
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEHISTORY" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecHistory} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUninstall} "The plug-in and its help document."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecHistory} "Your show history (history.xml and its backups). Kept unless you tick this."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
