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
; The running program holds a lock for its whole life, named after its user:
; this prefix, "-" and the user's SID (src/app/app.cpp builds the same name).
; Another user's Pemra on the same machine holds a lock of its own.
!define LOCKPREFIX "Global\RavoApprovalTray"
!define SYNCHRONIZE 0x00100000
!define TOKEN_QUERY 0x0008
!define TOKENUSER 1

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

; Waits for a running Pemra to end. An update starts this installer right
; before the program quits by itself, so it first gets a few seconds to go;
; only a program that is still there is asked to quit with --quit. The asking
; process makes its request once its own 8-second wait for the lock is over;
; the program then gets 10 more seconds to release the lock. "--quit" is not
; waited for: had the lock come free meanwhile, that process would have become
; the running program itself.
; $0 is 1 afterwards when the lock is free.
!macro WAIT_FOR_EXIT un
Function ${un}lockName
  ; $R3 = the lock's name for the user this installer runs as; the prefix
  ; alone when the SID cannot be read, as the program does then.
  StrCpy $R3 "${LOCKPREFIX}"
  System::Call 'kernel32::GetCurrentProcess() p .r4'
  System::Call 'advapi32::OpenProcessToken(p r4, i ${TOKEN_QUERY}, *p .r5) i .r6'
  ${If} $6 <> 0
    ; The first call gives the size of the TOKEN_USER record in $7.
    System::Call 'advapi32::GetTokenInformation(p r5, i ${TOKENUSER}, p 0, i 0, *i .r7) i .r6'
    System::Alloc $7
    Pop $8
    System::Call 'advapi32::GetTokenInformation(p r5, i ${TOKENUSER}, p r8, i r7, *i .r7) i .r6'
    ${If} $6 <> 0
      ; TOKEN_USER begins with the SID's address.
      System::Call '*$8(p .r9)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r9, *p .r4) i .r6'
      ${If} $6 <> 0
        System::Call 'kernel32::lstrcpynW(w .r9, p r4, i ${NSIS_MAX_STRLEN})'
        System::Call 'kernel32::LocalFree(p r4)'
        StrCpy $R3 "${LOCKPREFIX}-$9"
      ${EndIf}
    ${EndIf}
    System::Free $8
    System::Call 'kernel32::CloseHandle(p r5)'
  ${EndIf}
FunctionEnd

Function ${un}lockFree
  ; $R1 = 1 when nobody holds the lock named $R3.
  System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "$R3") p .r1'
  ${If} $1 P= 0
    StrCpy $R1 1
  ${Else}
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $R1 0
  ${EndIf}
FunctionEnd

Function ${un}waitLockFree
  ; Polls every 250 ms, $R2 times at most; $0 = 1 when the lock became free.
  StrCpy $0 0
  StrCpy $2 0
  ${Do}
    Call ${un}lockFree
    ${If} $R1 = 1
      StrCpy $0 1
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $2 $2 + 1
  ${LoopUntil} $2 >= $R2
FunctionEnd

Function ${un}removeProgram
  ; Deletes $INSTDIR\pemra.exe; the asking --quit process may still be ending
  ; for a moment after the lock is free. $0 = 1 when the file is gone.
  StrCpy $0 0
  StrCpy $2 0
  ${Do}
    Delete "$INSTDIR\pemra.exe"
    ${IfNot} ${FileExists} "$INSTDIR\pemra.exe"
      StrCpy $0 1
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $2 $2 + 1
  ${LoopUntil} $2 >= 20
FunctionEnd

Function ${un}waitForExit
  Call ${un}lockName
  StrCpy $R2 24
  Call ${un}waitLockFree
  ${If} $0 = 0
  ${AndIf} ${FileExists} "$INSTDIR\pemra.exe"
    Exec '"$INSTDIR\pemra.exe" --quit'
    StrCpy $R2 72
    Call ${un}waitLockFree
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
  Call removeProgram
  ${If} $0 = 0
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
  Call un.removeProgram
  ${If} $0 = 0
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
