; The Windows installer of the client: a per-user install that needs no administrator, into a folder the user owns
; (%LocalAppData%\Programs\velmoapp), so that the self-updater can replace the program and the node library in
; place. It adds a Start-menu shortcut and an uninstaller registered under the current user's Uninstall key. Both
; the installer and the uninstaller run without questions with /S.
;
; The build (the velmo_installer target) passes what is not fixed here:
;   VERSION      the project version, major.minor.patch
;   PROGRAM      velmoapp.exe
;   NODE_LIBRARY velmonetlibamd64.dll, which the program imports from its own folder
;   LOADER       (optional) the web view runtime's loader library, installed as WebView2Loader.dll beside the program
;   ICON         the program's icon
;   OUTFILE      the installer to write
;   COMPRESSOR   (optional) zlib or lzma; lzma when not given

; A 64-bit installer, as the program is a 64-bit one: Windows on 32-bit processors cannot run it anyway.
Target amd64-unicode

!macro _RequireDefine name
  !ifndef ${name}
    !error "velmoapp.nsi needs -D${name}=..."
  !endif
!macroend
!insertmacro _RequireDefine VERSION
!insertmacro _RequireDefine PROGRAM
!insertmacro _RequireDefine NODE_LIBRARY
!insertmacro _RequireDefine ICON
!insertmacro _RequireDefine OUTFILE

!define APP_NAME "velmoapp"
!define PRODUCT_NAME "Velmo desktop client"
!define COMPANY_NAME "Velmo"
!define SHORTCUT "$SMPROGRAMS\Velmo.lnk"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_NAME}"
; The program's start-at-login value, which the program itself writes when the user signs in.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

!ifdef COMPRESSOR
  SetCompressor /SOLID ${COMPRESSOR}
!else
  SetCompressor /SOLID lzma
!endif

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
; A per-user install: the folder, the shortcut and the registry entries are all the current user's.
RequestExecutionLevel user
ManifestDPIAware true
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
ShowInstDetails show
ShowUninstDetails show

; The installer file's own version record.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY_NAME}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COMPANY_NAME}"

; No folder page: the program must live in a folder the user can write, and this one always is.
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=velmoapp.exe" "${PROGRAM}"
  File "/oname=velmonetlibamd64.dll" "${NODE_LIBRARY}"
!ifdef LOADER
  File "/oname=WebView2Loader.dll" "${LOADER}"
!endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\velmoapp.exe" "" "$INSTDIR\velmoapp.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmoapp.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes everything the installer and the program put into the program folder, the shortcut, the start-at-login
; value and the uninstall entry. The user's data folder (%AppData%\velmoapp: the sign-in token, the settings and the
; log) stays, so that a later install finds the user signed in. Files are removed by name rather than the folder
; as a whole, so that nothing else is lost should the folder hold files of someone else's; the folder itself goes
; when it is empty.
Section "Uninstall"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_NAME}"
  Delete "${SHORTCUT}"

  Delete "$INSTDIR\velmoapp.exe"
  Delete "$INSTDIR\velmonetlibamd64.dll"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; What the self-updater leaves beside the program: the files of an update (".<name>.new", ".<name>.old",
  ; "<name>.backup", the journal ".velmoapp.exe.update") and its update folder, which holds nothing but its own
  ; files (the time of the last check).
  Delete "$INSTDIR\.velmoapp.exe.*"
  Delete "$INSTDIR\.velmonetlibamd64.dll.*"
  Delete "$INSTDIR\velmonetlibamd64.dll.backup"
  RMDir /r "$INSTDIR\autoupdate"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  ; Last, so that the entry is gone only once the rest is.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
