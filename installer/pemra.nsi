; The installer of Pemra. scripts/build-installer builds it:
;   makensis -DVERSION=2.0.16 -DVIVERSION=2.0.16.0 -DPROGRAM=<pemra.exe> -DOUTFILE=<setup.exe> pemra.nsi
; By default it installs for the user who runs it, and no administrator rights
; are needed. With /S it runs silently, which is how the program's own update
; starts it (hidden, right before the program quits).
; The user's settings live in %APPDATA%\RavoApprovalTray (config.json, app.log):
; neither installing nor uninstalling touches them.
;
; Switches for IT (see the README, "For IT departments"):
;   /S              silent
;   /ALLUSERS       for every user of the machine (administrator): Program Files,
;                   the machine's Run key, Add/Remove Programs for all users; the
;                   program is not started (each user gets it at the next logon)
;   /D=<folder>     the install folder (last on the command line, as NSIS wants)
;   /POPUP=new_any|new_approval|never  /INTERVAL=10..3600  /AUTOHIDE=0..3600
;   /NEWS=0|1  /BADGE=0|1
;                   first-start settings, written to config.defaults.json beside
;                   the program; a user's own config.json always wins over them.
;                   A value out of range is reported and left out.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef VERSION | VIVERSION | PROGRAM | OUTFILE
  !error "VERSION, VIVERSION, PROGRAM and OUTFILE must be defined"
!endif

!define APPKEY "RavoApprovalTray"
!define RUNKEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPKEY}"
; Left beside a machine-wide install: the program then offers the download
; page instead of updating itself, and the uninstaller knows the mode.
!define MACHINEMARKER "allusers.marker"
!define SEEDFILE "config.defaults.json"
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

; ---- Machine-wide install and pre-seeded settings ----
Var AllUsers   ; 1 with /ALLUSERS
Var Seed       ; the JSON members for config.defaults.json, "" for none

; $R0 = the value of switch $R1 on the command line, "" when absent.
Function optionValue
  ${GetParameters} $R9
  ClearErrors
  ${GetOptions} $R9 $R1 $R0
  ${If} ${Errors}
    StrCpy $R0 ""
  ${EndIf}
FunctionEnd

; $R3 = 1 when $R0 is a decimal number from $R4 to $R5 (at most 4 digits, no
; leading zero: NSIS would read "0300" as octal).
Function numberIn
  StrCpy $R3 0
  StrLen $R6 $R0
  ${If} $R6 < 1
  ${OrIf} $R6 > 4
    Return
  ${EndIf}
  StrCpy $R8 $R0 1
  ${If} $R6 > 1
  ${AndIf} $R8 == "0"
    Return
  ${EndIf}
  StrCpy $R7 0
  ${Do}
    StrCpy $R8 $R0 1 $R7
    ${If} $R8 S< "0"
    ${OrIf} $R8 S> "9"
      Return
    ${EndIf}
    IntOp $R7 $R7 + 1
  ${LoopUntil} $R7 >= $R6
  ${If} $R0 >= $R4
  ${AndIf} $R0 <= $R5
    StrCpy $R3 1
  ${EndIf}
FunctionEnd

; Adds "key": value to $Seed; $R2 is the key, $R0 the value as JSON.
Function seedMember
  ${If} $Seed != ""
    StrCpy $Seed "$Seed,$\r$\n"
  ${EndIf}
  StrCpy $Seed '$Seed  "$R2": $R0'
FunctionEnd

; A value that is not taken is said in the details and left out.
!macro SEED_NUMBER SWITCH KEY LO HI
  StrCpy $R1 "/${SWITCH}="
  Call optionValue
  ${If} $R0 != ""
    StrCpy $R4 ${LO}
    StrCpy $R5 ${HI}
    Call numberIn
    ${If} $R3 = 1
      StrCpy $R2 "${KEY}"
      Call seedMember
    ${Else}
      DetailPrint "/${SWITCH}=$R0：不是 ${LO} 到 ${HI} 之间的整数，已忽略"
    ${EndIf}
  ${EndIf}
!macroend

!macro SEED_SWITCH SWITCH KEY
  StrCpy $R1 "/${SWITCH}="
  Call optionValue
  ${If} $R0 == "1"
    StrCpy $R0 "true"
  ${ElseIf} $R0 == "0"
    StrCpy $R0 "false"
  ${ElseIf} $R0 != ""
    DetailPrint "/${SWITCH}=$R0：应为 0 或 1，已忽略"
    StrCpy $R0 ""
  ${EndIf}
  ${If} $R0 != ""
    StrCpy $R2 "${KEY}"
    Call seedMember
  ${EndIf}
!macroend

Function collectSeed
  StrCpy $Seed ""
  StrCpy $R1 "/POPUP="
  Call optionValue
  ${If} $R0 == "new_any"
  ${OrIf} $R0 == "new_approval"
  ${OrIf} $R0 == "never"
    StrCpy $R0 '"$R0"'
    StrCpy $R2 "popup_on"
    Call seedMember
  ${ElseIf} $R0 != ""
    DetailPrint "/POPUP=$R0：应为 new_any、new_approval 或 never，已忽略"
  ${EndIf}
  !insertmacro SEED_NUMBER INTERVAL interval_seconds 10 3600
  !insertmacro SEED_NUMBER AUTOHIDE auto_hide_sec 0 3600
  !insertmacro SEED_SWITCH NEWS show_news
  !insertmacro SEED_SWITCH BADGE float_on
FunctionEnd

; Written only when the command line gave a setting: an update started
; without any keeps the file an earlier install wrote.
Function writeSeed
  ${If} $Seed != ""
    FileOpen $R0 "$INSTDIR\${SEEDFILE}.tmp" w
    FileWrite $R0 "{$\r$\n$Seed$\r$\n}$\r$\n"
    FileClose $R0
    Delete "$INSTDIR\${SEEDFILE}"
    Rename "$INSTDIR\${SEEDFILE}.tmp" "$INSTDIR\${SEEDFILE}"
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $AllUsers 0
  ${GetParameters} $R9
  ClearErrors
  ${GetOptions} $R9 "/ALLUSERS" $R0
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ${If} $AllUsers = 1
    UserInfo::GetAccountType
    Pop $R0
    ${If} $R0 != "Admin"
      ; 740: the requested operation requires elevation.
      SetErrorLevel 740
      MessageBox MB_ICONSTOP "为所有用户安装需要管理员权限，请以管理员身份运行安装程序。" /SD IDOK
      Quit
    ${EndIf}
    ; The per-user default (or a per-user install found in the registry)
    ; gives way to Program Files; a folder given with /D stays. Compared
    ; while $LOCALAPPDATA is still the user's.
    ${If} $INSTDIR == "$LOCALAPPDATA\Programs\Pemra"
    ${OrIf} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\Pemra"
    ${EndIf}
    SetShellVarContext all
    ReadRegStr $R0 HKLM "${UNINSTKEY}" "InstallLocation"
    ${If} $R0 != ""
      StrCpy $INSTDIR $R0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  StrCpy $AllUsers 0
  ${If} ${FileExists} "$INSTDIR\${MACHINEMARKER}"
    StrCpy $AllUsers 1
    UserInfo::GetAccountType
    Pop $R0
    ${If} $R0 != "Admin"
      SetErrorLevel 740
      MessageBox MB_ICONSTOP "这份 Pemra 是为所有用户安装的，卸载需要管理员权限。" /SD IDOK
      Quit
    ${EndIf}
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Function writeMachineEntries
  WriteRegStr HKLM "${RUNKEY}" "${APPKEY}" '"$INSTDIR\pemra.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "Pemra"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\pemra.exe"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
  FileOpen $R0 "$INSTDIR\${MACHINEMARKER}" w
  FileWrite $R0 "Installed for all users: updates come from IT or the download page.$\r$\n"
  FileClose $R0
FunctionEnd
; ---- end of the machine-wide install ----

Section "Pemra"
  Call collectSeed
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
  Call writeSeed

  ${If} $AllUsers = 1
    Call writeMachineEntries
    Return
  ${EndIf}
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
  Delete "$INSTDIR\${SEEDFILE}"
  Delete "$INSTDIR\${MACHINEMARKER}"
  RMDir "$INSTDIR"
  ${If} $AllUsers = 1
    DeleteRegValue HKLM "${RUNKEY}" "${APPKEY}"
    DeleteRegKey HKLM "${UNINSTKEY}"
    ; Each user's downloads are their own, in folders this account cannot name.
    Return
  ${EndIf}
  DeleteRegValue HKCU "${RUNKEY}" "${APPKEY}"
  DeleteRegKey HKCU "${UNINSTKEY}"
  ; Downloaded installers are the program's own files; the settings stay.
  RMDir /r "$LOCALAPPDATA\${APPKEY}\updates"
  RMDir "$LOCALAPPDATA\${APPKEY}"
SectionEnd
