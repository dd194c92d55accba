; The installer of 栖簿安 for 64-bit Windows 10 and 11, made by packaging/windows/CMakeLists.txt
; (makensis -INPUTCHARSET UTF8 -DTB_DEFS=installer-defs.nsh installer.nsi).
; It installs for the current user without administrator rights; run as administrator it also
; offers an install for all users. Silent: /S, with /ALLUSERS or /CURRENTUSER, and /D=folder last.
; An install over an earlier one (an upgrade) first runs the earlier uninstaller. Neither ever
; touches the data folder (%APPDATA%\Tallowbrook).
Unicode true
Target amd64-unicode
!include "${TB_DEFS}"
!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define TB_NAME "栖簿安"
!define TB_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallowbrook"
!define TB_UNINSTALLER "uninstall.exe"
!define TB_SHORTCUT "栖簿安.lnk"

Name "${TB_NAME}"
OutFile "${TB_OUTFILE}"
; The folder comes from the install mode (.onInit); one given with /D is kept.
InstallDir ""
RequestExecutionLevel user
ManifestSupportedOS Win10
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "${TB_VENDOR}"

Var IsAdmin
Var AllUsers
Var Previous
Var GivenDir
Var RadioMe
Var RadioAll

!define MUI_ICON "${TB_ICON}"
!define MUI_UNICON "${TB_ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\tallowbrook.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 栖簿安"
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "栖簿安 将从下面的文件夹中卸载。资产数据（%APPDATA%\Tallowbrook 中的数据库、图片、附件和备份）保留不动。"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${TB_VERSION_QUAD}"
VIFileVersion "${TB_VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "栖簿安 Tallowbrook"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${TB_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${TB_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "栖簿安 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${TB_VENDOR}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${TB_COPYRIGHT}"

; Every file of the program, once: the install copies them, the uninstall removes just these.
!macro TbProgramFiles _action
  !insertmacro ${_action} "tallowbrook.exe" "${TB_PROGRAM}"
  !insertmacro ${_action} "tallowbrook-xls.exe" "${TB_HELPER}"
!macroend
!macro TbInstallFile _name _source
  File "/oname=${_name}" "${_source}"
!macroend
!macro TbRemoveFile _name _source
  Delete "$INSTDIR\${_name}"
!macroend
; $R8 becomes 1 when the file in folder $R9 is held by a running program (Windows does not let
; a running program's file be written or replaced).
!macro TbCheckInUse _name _source
  ${If} ${FileExists} "$R9\${_name}"
    ClearErrors
    FileOpen $R7 "$R9\${_name}" a
    ${If} ${Errors}
      StrCpy $R8 1
    ${Else}
      FileClose $R7
    ${EndIf}
  ${EndIf}
!macroend
; Waits for the user to close a running copy of the program in folder $R9, or aborts (silently:
; at once, exit code 2).
!macro TbWaitUntilClosed
  retry:
  StrCpy $R8 0
  !insertmacro TbProgramFiles TbCheckInUse
  ${If} $R8 == 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "栖簿安 正在运行。请先关闭它的窗口，然后点“重试”。" /SD IDCANCEL IDRETRY retry
    Abort "栖簿安 正在运行，它的文件未能替换。"
  ${EndIf}
!macroend

Section "栖簿安" SecProgram
  SectionIn RO
  ${If} $Previous != ""
    StrCpy $R9 $Previous
  ${Else}
    StrCpy $R9 $INSTDIR
  ${EndIf}
  !insertmacro TbWaitUntilClosed
  ; The earlier version's own uninstaller removes what that version installed, wherever it was.
  ${If} $Previous != ""
  ${AndIf} ${FileExists} "$Previous\${TB_UNINSTALLER}"
    ExecWait '"$Previous\${TB_UNINSTALLER}" /S _?=$Previous'
    Delete "$Previous\${TB_UNINSTALLER}"
    RMDir "$Previous"
  ${EndIf}
  SetOutPath "$INSTDIR"
  !insertmacro TbProgramFiles TbInstallFile
  WriteUninstaller "$INSTDIR\${TB_UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${TB_SHORTCUT}" "$INSTDIR\tallowbrook.exe" "" "$INSTDIR\tallowbrook.exe" 0 SW_SHOWNORMAL "" "固定资产管理"
SectionEnd

Section "桌面快捷方式" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${TB_SHORTCUT}" "$INSTDIR\tallowbrook.exe" "" "$INSTDIR\tallowbrook.exe" 0 SW_SHOWNORMAL "" "固定资产管理"
SectionEnd

; The entry in Settings → Apps (HKCU, or HKLM for all users), written when every file is there.
Section "-Register"
  WriteRegStr SHCTX "${TB_UNINSTALL_KEY}" "DisplayName" "${TB_NAME}"
  WriteRegStr SHCTX "${TB_UNINSTALL_KEY}" "DisplayVersion" "${TB_VERSION}"
  WriteRegStr SHCTX "${TB_UNINSTALL_KEY}" "Publisher" "${TB_VENDOR}"
  WriteRegStr SHCTX "${TB_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tallowbrook.exe,0"
  WriteRegStr SHCTX "${TB_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${TB_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${TB_UNINSTALLER}"'
  WriteRegStr SHCTX "${TB_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${TB_UNINSTALLER}" /S'
  WriteRegDWORD SHCTX "${TB_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${TB_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD SHCTX "${TB_UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "栖簿安 程序和开始菜单中的快捷方式。"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上放一个 栖簿安 快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The shell folders, the registry root (SHCTX) and the folder of install mode $AllUsers; an
; earlier install of that mode ($Previous) gives the folder and whether a desktop shortcut is wanted.
Function ApplyMode
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ReadRegStr $Previous SHCTX "${TB_UNINSTALL_KEY}" "InstallLocation"
  ${If} $GivenDir != ""
    StrCpy $INSTDIR $GivenDir
  ${ElseIf} $Previous != ""
    StrCpy $INSTDIR $Previous
  ${ElseIf} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\Tallowbrook"
  ${Else}
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Tallowbrook"
  ${EndIf}
  ${If} $Previous != ""
  ${AndIfNot} ${FileExists} "$DESKTOP\${TB_SHORTCUT}"
    !insertmacro UnselectSection ${SecDesktop}
  ${Else}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $GivenDir $INSTDIR
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $IsAdmin 1
  ${Else}
    StrCpy $IsAdmin 0
  ${EndIf}
  ; An administrator upgrading an install for all users keeps that mode.
  StrCpy $AllUsers 0
  ReadRegStr $0 HKLM "${TB_UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $IsAdmin == 1
    StrCpy $AllUsers 1
  ${EndIf}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CURRENTUSER" $0
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/ALLUSERS" $0
  ${IfNot} ${Errors}
    ${If} $IsAdmin != 1
      MessageBox MB_OK|MB_ICONSTOP "为所有用户安装需要以管理员身份运行安装程序。" /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
  ${EndIf}
  Call ApplyMode
FunctionEnd

; Shown only to an administrator: for whom to install.
Function ModePage
  ${If} $IsAdmin != 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "选择安装方式" "为谁安装 栖簿安？"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 14u "仅为我安装（不需要管理员权限）"
  Pop $RadioMe
  ${NSD_CreateRadioButton} 0 30u 100% 14u "为所有用户安装"
  Pop $RadioAll
  ${If} $AllUsers == 1
    ${NSD_Check} $RadioAll
  ${Else}
    ${NSD_Check} $RadioMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $RadioAll $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ApplyMode
FunctionEnd

; The uninstaller belongs to the install whose entry names its folder: for all users (HKLM,
; which needs an administrator) or for the current user.
Function un.onInit
  ReadRegStr $0 HKLM "${TB_UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      MessageBox MB_OK|MB_ICONSTOP "栖簿安 是为所有用户安装的，卸载它需要以管理员身份运行。" /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  StrCpy $R9 $INSTDIR
  !insertmacro TbWaitUntilClosed
  !insertmacro TbProgramFiles TbRemoveFile
  Delete "$INSTDIR\${TB_UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${TB_SHORTCUT}"
  Delete "$DESKTOP\${TB_SHORTCUT}"
  ReadRegStr $0 SHCTX "${TB_UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    DeleteRegKey SHCTX "${TB_UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
