; The Orvanta link's installer. Silent: orvanta-setup-VERSION.exe /S [/D=FOLDER]
; Options (also silent):
;   /SERVICE          the service "Orvanta" for the settings file beside the program
;   /INSTANCE=NAME    the service "Orvanta@NAME" for the settings file NAME.xml beside
;                     the program (one per customer; give it once per customer)
; The uninstaller removes the programs, the services it registered and the
; Start-menu entry; the settings files and the link's data stay.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "Velbo Orvanta Soap koppeling"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvanta"
!define OWN_KEY "Software\Velbo\Orvanta"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velbo\Orvanta"
InstallDirRegKey HKLM "${OWN_KEY}" "InstallDir"
RequestExecutionLevel admin
VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1043 "ProductName" "Orvanta"
VIAddVersionKey /LANG=1043 "CompanyName" "Velbo"
VIAddVersionKey /LANG=1043 "FileDescription" "${PRODUCT} - installatie"
VIAddVersionKey /LANG=1043 "FileVersion" "${FILE_VERSION}"
VIAddVersionKey /LANG=1043 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1043 "LegalCopyright" "Velbo"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Dutch.nlf"

; RegisterService NAME SETTINGS: a service that runs `orvanta-tool serve` on
; SETTINGS, started with the system; kept in the list the uninstaller removes.
!macro RegisterService NAME SETTINGS
  ; Registered by an earlier install into this folder (the folder is kept across
  ; installs): nothing to do.
  ReadRegStr $1 HKLM "${OWN_KEY}\Services" "${NAME}"
  ${If} $1 == "${SETTINGS}"
    DetailPrint "De service ${NAME} is al aangemeld"
  ${Else}
    nsExec::ExecToLog '"$SYSDIR\sc.exe" create "${NAME}" binPath= "\"$INSTDIR\orvanta-tool.exe\" serve --settings \"${SETTINGS}\"" start= auto DisplayName= "Orvanta link ${NAME}"'
    Pop $0
    ${If} $0 != 0
      DetailPrint "De service ${NAME} is niet aangemeld (sc.exe: $0)"
      SetErrorLevel 3
    ${Else}
      WriteRegStr HKLM "${OWN_KEY}\Services" "${NAME}" "${SETTINGS}"
      WriteRegStr HKLM "SYSTEM\CurrentControlSet\Services\EventLog\Application\${NAME}" "EventMessageFile" "$INSTDIR\orvanta-tool.exe"
      WriteRegDWORD HKLM "SYSTEM\CurrentControlSet\Services\EventLog\Application\${NAME}" "TypesSupported" 7
    ${EndIf}
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Orvanta vraagt een 64-bits Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Orvanta"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/files/*"
  ; The settings file is the operators': laid down once, never overwritten.
  ${IfNot} ${FileExists} "$INSTDIR\MorlekOrvanta.xml"
    File "/oname=MorlekOrvanta.xml" "${DEFAULT_SETTINGS}"
  ${EndIf}
  ; Operators change the settings from the window: the folder's users may write it.
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR\MorlekOrvanta.xml" /grant *S-1-5-32-545:M'
  Pop $0
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Orvanta"
  CreateShortcut "$SMPROGRAMS\Orvanta\Orvanta.lnk" "$INSTDIR\orvanta.exe"

  WriteRegStr HKLM "${OWN_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velbo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SERVICE" $R1
  ${IfNot} ${Errors}
    !insertmacro RegisterService "Orvanta" "$INSTDIR\MorlekOrvanta.xml"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/INSTANCE=" $R1
  ${IfNot} ${Errors}
    ; A name that could leave the program folder or is no service name is refused.
    ${If} $R1 == ""
    ${OrIf} $R1 == "."
    ${OrIf} $R1 == ".."
      DetailPrint "Geen geldige naam voor een service: $R1"
      SetErrorLevel 2
    ${Else}
      Push $R1
      Call CheckInstanceName
      Pop $R2
      ${If} $R2 != ""
        DetailPrint "Geen geldige naam voor een service: $R1"
        SetErrorLevel 2
      ${Else}
        ${IfNot} ${FileExists} "$INSTDIR\$R1.xml"
          CopyFiles /SILENT "$INSTDIR\MorlekOrvanta.xml" "$INSTDIR\$R1.xml"
        ${EndIf}
        !insertmacro RegisterService "Orvanta@$R1" "$INSTDIR\$R1.xml"
      ${EndIf}
    ${EndIf}
  ${EndIf}
SectionEnd

; CheckInstanceName: empty when every character is a letter, digit, '-' or '_'.
Function CheckInstanceName
  Exch $0
  Push $1
  Push $2
  StrCpy $2 0
  loop:
    StrCpy $1 $0 1 $2
    StrCmp $1 "" ok
    StrCpy $1 $1 1
    ${If} $1 S>= "a"
    ${AndIf} $1 S<= "z"
    ${ElseIf} $1 S>= "A"
    ${AndIf} $1 S<= "Z"
    ${ElseIf} $1 S>= "0"
    ${AndIf} $1 S<= "9"
    ${ElseIf} $1 == "-"
    ${ElseIf} $1 == "_"
    ${Else}
      StrCpy $0 "bad"
      Goto done
    ${EndIf}
    IntOp $2 $2 + 1
    Goto loop
  ok:
  StrCpy $0 ""
  done:
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ; The services this installer registered: stopped (within their bound) and removed.
  StrCpy $1 0
  services:
    EnumRegValue $2 HKLM "${OWN_KEY}\Services" $1
    StrCmp $2 "" services_done
    nsExec::ExecToLog '"$SYSDIR\sc.exe" stop "$2"'
    Pop $0
    nsExec::ExecToLog '"$SYSDIR\sc.exe" delete "$2"'
    Pop $0
    DeleteRegKey HKLM "SYSTEM\CurrentControlSet\Services\EventLog\Application\$2"
    IntOp $1 $1 + 1
    Goto services
  services_done:
  DeleteRegKey HKLM "${OWN_KEY}\Services"

  !include "${STAGE}/uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  ; Left when the settings file (or the link's data) is still in it.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\Orvanta\Orvanta.lnk"
  RMDir "$SMPROGRAMS\Orvanta"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegValue HKLM "${OWN_KEY}" "InstallDir"
  DeleteRegKey /ifempty HKLM "${OWN_KEY}"
SectionEnd
