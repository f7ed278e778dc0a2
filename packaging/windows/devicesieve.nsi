; The deviceSieve installer for 64-bit Windows: installs the programs for every
; user under Program Files, with a Start-menu shortcut, an uninstaller and an
; entry under installed programs. Its first page shows the licence, with a plain
; Next button: the MIT licence asks for no acceptance (/S skips every page).
; make_packages.cmake passes the defines: VERSION, PUBLISHER, ICON, LICENSE (the
; licence text), FILES (a file of File lines), UNINSTALL_FILES (a file of Delete
; lines), OUTFILE.
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\deviceSieve"

Name "deviceSieve"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\deviceSieve"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "deviceSieve"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "deviceSieve installer"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

LicenseData "${LICENSE}"
LicenseText "deviceSieve is free software under the MIT licence below. Nothing needs to be accepted: click Next to go on." "$(^NextBtn)"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The entry under installed programs goes into the 64-bit registry, and the
; shortcut into every user's Start menu.
Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "deviceSieve"
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\deviceSieve.lnk" "$INSTDIR\deviceSieve.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "deviceSieve"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\deviceSieve.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\deviceSieve.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
