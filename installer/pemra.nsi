; The per-user installer of Pemra. scripts/build-installer builds it:
;   makensis -DVERSION=2.0.16 -DVIVERSION=2.0.16.0 -DPROGRAM=<pemra.exe> -DOUTFILE=<setup.exe> pemra.nsi
; No administrator rights are needed. With /S it runs silently, which is how
; the program's own update starts it (hidden, right before the program quits).
; The user's settings live in %APPDATA%\RavoApprovalTray (config.json, app.log):
; neither installing nor uninstalling touches them.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"

!ifndef VERSION | VIVERSION | PROGRAM | OUTFILE
  !error "VERSION, VIVERSION, PROGRAM and OUTFILE must be defined"
!endif

!define APPKEY "RavoApprovalTray"
!define RUNKEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPKEY}"
; The running program holds this lock for its whole life.
!define LOCKNAME "Global\RavoApprovalTray"
!define SYNCHRONIZE 0x00100000

Name "Pemra"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pemra"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VIVERSION}"
VIFileVersion "${VIVERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Pemra"
VIAddVersionKey /LANG=0 "FileDescription" "Pemra 安装程序"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Pemra"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; Asks a running Pemra to quit and waits up to 10 seconds for its lock to be
; free. $0 is 1 afterwards when the lock is free.
!macro WAIT_FOR_EXIT un
Function ${un}waitForExit
  StrCpy $0 1
  System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${LOCKNAME}") p .r1'
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} ${FileExists} "$INSTDIR\pemra.exe"
      ExecWait '"$INSTDIR\pemra.exe" --quit'
    ${EndIf}
    StrCpy $0 0
    StrCpy $2 0
    ${Do}
      System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${LOCKNAME}") p .r1'
      ${If} $1 P= 0
        StrCpy $0 1
        ${Break}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r1)'
      Sleep 250
      IntOp $2 $2 + 1
    ${LoopUntil} $2 >= 40
  ${EndIf}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_EXIT ""
!insertmacro WAIT_FOR_EXIT "un."

Section "Pemra"
  Call waitForExit
  SetOutPath "$INSTDIR"
  ; A program that is still running cannot be deleted: keep it whole rather
  ; than leave a half-replaced installation behind.
  ClearErrors
  Delete "$INSTDIR\pemra.exe"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "Pemra 还在运行，请退出后再安装。"
  ${EndIf}
  File "/oname=pemra.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "Pemra"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\pemra.exe"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1

  ; Start the (new) program again; the installer does not wait for it.
  Exec '"$INSTDIR\pemra.exe"'
SectionEnd

Section "Uninstall"
  Call un.waitForExit
  ClearErrors
  Delete "$INSTDIR\pemra.exe"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "Pemra 还在运行，请退出后再卸载。"
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegValue HKCU "${RUNKEY}" "${APPKEY}"
  DeleteRegKey HKCU "${UNINSTKEY}"
  ; Downloaded installers are the program's own files; the settings stay.
  RMDir /r "$LOCALAPPDATA\${APPKEY}\updates"
  RMDir "$LOCALAPPDATA\${APPKEY}"
SectionEnd
