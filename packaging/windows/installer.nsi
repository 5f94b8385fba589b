; The Windows installer: per user, without administrator rights. The program goes to
; %LOCALAPPDATA%\Programs\Tallyglass; the Start-menu shortcut starts it in
; %LOCALAPPDATA%\Tallyglass, where it keeps its database and log. The uninstaller removes the
; program, the shortcut and the uninstall entry, and never that data folder.
;   makensis -DVERSION=v0.5.4 -DEXE=tallyglass.exe -DICON=tallyglass.ico -DOUTFILE=Setup.exe installer.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyglass"

Name "Tallyglass"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tallyglass"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tallyglass"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=tallyglass.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; A shortcut starts its program in the output path current when it is made.
  CreateDirectory "$LOCALAPPDATA\Tallyglass"
  SetOutPath "$LOCALAPPDATA\Tallyglass"
  CreateShortcut "$SMPROGRAMS\Tallyglass.lnk" "$INSTDIR\tallyglass.exe" "" "$INSTDIR\tallyglass.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tallyglass"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quillor"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tallyglass.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; A program that has just been closed may hold its file a moment longer: try for ten seconds
  ; before going on without it.
  StrCpy $0 0
  delete_program:
    ClearErrors
    Delete "$INSTDIR\tallyglass.exe"
    IfErrors 0 program_deleted
    IntOp $0 $0 + 1
    IntCmp $0 50 program_deleted
    Sleep 200
    Goto delete_program
  program_deleted:
  ; What an update leaves beside the program: the hidden old file, a partial new one.
  Delete "$INSTDIR\.tallyglass.exe.old"
  Delete "$INSTDIR\.tallyglass.exe.new"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tallyglass.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; $LOCALAPPDATA\Tallyglass holds the player's pulls: it is never removed here.
SectionEnd
