; klavedo's Windows setup: installs for the current user without
; administrator rights, brings a dictionary (the sample, the user's own, or
; one imported from dictd, StarDict, Lingvo DSL or a tab-separated glossary) and a
; Start-menu shortcut whose hot key looks up the copied word.
;
; makensis -DVERSION=1.2.3 -DSTAGE=folder -DOUTFILE=setup.exe klavedo.nsi
; STAGE holds klavedo.exe, klavedo-import.exe, sample.dict, README.txt and
; LICENSE.txt as the zip has them.
;
; Silent: setup.exe /S [/DICTIONARY=path] [/HOTKEY=letter] [/PATH]
;   /DICTIONARY  a .index, .ifo, .dsl, .dsl.dz (any .dz) or .tsv file is
;                imported; any other file is
;                used as the klavedo dictionary it is; "sample" is the sample.
;                Written with backslashes: the options are split at each '/'.
;                Left out: the dictionary of the installed version, else the
;                sample.
;   /HOTKEY      the letter of Ctrl+Alt+letter (kept from before, else K)
;   /PATH        adds the program folder to the user's Path
; Exit status 0 when installed, 2 when a choice is wrong or the import failed
; (nothing installed then).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION
  !error "VERSION must be defined"
!endif
!ifndef STAGE
  !error "STAGE must be defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE must be defined"
!endif

!define PRODUCT klavedo
!define PUBLISHER "The klavedo developers"
!define SHORTCUT "Look up the copied word"
!define SETTINGS_KEY "Software\klavedo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\klavedo"
; Dictionaries that setup made; the uninstaller may remove this folder, and
; only this one.
!define MADE_FOLDER "$LOCALAPPDATA\klavedo\dictionaries"

Name "klavedo ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\klavedo"
BrandingText "klavedo ${VERSION}"

!include LogicLib.nsh
!include nsDialogs.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include MUI2.nsh

Var Choice        ; sample, own or import
Var Source        ; the user's dictionary or the source to import
Var Dictionary    ; what the shortcut looks words up in
Var HotKey        ; A to Z
Var AddPath       ; 1: the program folder goes into Path
Var MadeName      ; file name of an imported dictionary, ready in $PLUGINSDIR
Var ImportMessage ; what klavedo-import said

Var Dialog
Var RadioSample
Var RadioOwn
Var RadioImport
Var SourceField
Var KeyField
Var PathBox

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TITLE "klavedo is ready"
!define MUI_FINISHPAGE_TEXT "Copy a word anywhere and press Ctrl+Alt+$HotKey: a window shows its entry, and any key closes it.$\r$\n$\r$\nThe shortcut is $\"${SHORTCUT}$\" in the Start menu."
Page custom DictionaryPage DictionaryLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductName "klavedo"
VIAddVersionKey /LANG=${LANG_ENGLISH} ProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} FileDescription "Sets up klavedo, which looks up the copied word"
VIAddVersionKey /LANG=${LANG_ENGLISH} LegalCopyright "Copyright (c) 2026 The klavedo developers; MIT licence"
VIAddVersionKey /LANG=${LANG_ENGLISH} OriginalFilename "klavedo-${VERSION}-setup.exe"

; --- Choosing ------------------------------------------------------------

; The kind of dictionary a file is, by its name: sources are imported.
; $0 = path; $1 = "import" or "own".
Function KindOfFile
  ${GetFileExt} $0 $1
  ${If} $1 == "index"
  ${OrIf} $1 == "ifo"
  ${OrIf} $1 == "tsv"
  ${OrIf} $1 == "dsl"
  ${OrIf} $1 == "dz"
    StrCpy $1 import
  ${Else}
    StrCpy $1 own
  ${EndIf}
FunctionEnd

; A hot key letter, upper case; empty when it is not one letter A to Z.
; $0 = text, $0 out.
Function CheckLetter
  StrLen $1 $0
  ${If} $1 != 1
    StrCpy $0 ""
    Return
  ${EndIf}
  ; StrCmp is case-blind: find the letter's upper-case form.
  StrCpy $2 "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
  StrCpy $3 0
  ${Do}
    StrCpy $4 $2 1 $3
    ${If} $4 == ""
      StrCpy $0 ""
      Return
    ${EndIf}
    ${If} $4 == $0
      StrCpy $0 $4
      Return
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
FunctionEnd

; Imports $Source into $PLUGINSDIR\NAME.dict in the system's ANSI code page
; (klavedo-import's default on Windows), CR LF as Windows editors expect.
; $0 = "0" when done; $ImportMessage = what klavedo-import said.
Function ImportSource
  InitPluginsDir
  SetOutPath $PLUGINSDIR
  File "${STAGE}/klavedo-import.exe"
  ${GetBaseName} $Source $MadeName
  ; NAME.dsl.dz is NAME, not NAME.dsl.
  StrCpy $1 $MadeName "" -4
  ${If} $1 == ".dsl"
    StrCpy $MadeName $MadeName -4
  ${EndIf}
  StrCpy $MadeName "$MadeName.dict"
  Delete "$PLUGINSDIR\$MadeName"
  nsExec::ExecToStack '"$PLUGINSDIR\klavedo-import.exe" --crlf "$Source" "$PLUGINSDIR\$MadeName"'
  Pop $0
  Pop $ImportMessage
  ; Its last line end.
  ${Do}
    StrCpy $1 $ImportMessage 1 -1
    ${If} $1 != "$\r"
    ${AndIf} $1 != "$\n"
      ${ExitDo}
    ${EndIf}
    StrCpy $ImportMessage $ImportMessage -1
  ${Loop}
FunctionEnd

; A silent run's reason for failing, for whoever runs it with its standard
; error redirected (a setup program has no console of its own). $0 = text.
Function SayOnStandardError
  System::Call 'kernel32::GetStdHandle(i -12) p .r1'
  ${If} $1 != 0
  ${AndIf} $1 != -1
    FileWrite $1 "setup: $0$\r$\n"
  ${EndIf}
FunctionEnd

; Ends a silent run that cannot do what it was asked: status 2.
!macro SilentFailure TEXT
  StrCpy $0 "${TEXT}"
  Call SayOnStandardError
  MessageBox MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

Function .onInit
  SetShellVarContext current
  ; What the installed version had: an upgrade keeps it.
  ReadRegStr $Dictionary HKCU "${SETTINGS_KEY}" "Dictionary"
  ReadRegStr $HotKey HKCU "${SETTINGS_KEY}" "HotKey"
  ReadRegStr $AddPath HKCU "${SETTINGS_KEY}" "Path"
  ${If} $HotKey == ""
    StrCpy $HotKey K
  ${EndIf}
  ${If} $AddPath != 1
    StrCpy $AddPath 0
  ${EndIf}
  StrCpy $Choice own
  StrCpy $Source $Dictionary
  ${If} $Dictionary == ""
  ${OrIf} $Dictionary == "$INSTDIR\sample.dict"
    StrCpy $Choice sample
    StrCpy $Source ""
  ${EndIf}

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/HOTKEY=" $0
  ${IfNot} ${Errors}
    Call CheckLetter
    ${If} $0 == ""
      !insertmacro SilentFailure "/HOTKEY takes one letter, A to Z."
    ${EndIf}
    StrCpy $HotKey $0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $0
  ${IfNot} ${Errors}
    StrCpy $AddPath 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DICTIONARY=" $0
  ${IfNot} ${Errors}
    ${If} $0 == "sample"
      StrCpy $Choice sample
      StrCpy $Source ""
    ${Else}
      ; Relative to the folder setup was started in.
      GetFullPathName $1 $0
      ${If} $1 != ""
        StrCpy $0 $1
      ${EndIf}
      ${IfNot} ${FileExists} $0
      ${OrIf} ${FileExists} "$0\*.*"
        !insertmacro SilentFailure "/DICTIONARY: no such file: $0"
      ${EndIf}
      StrCpy $Source $0
      Call KindOfFile
      StrCpy $Choice $1
    ${EndIf}
  ${EndIf}
FunctionEnd

Function DictionaryPage
  !insertmacro MUI_HEADER_TEXT "Dictionary and hot key" "The dictionary that a key press looks the copied word up in."
  nsDialogs::Create 1018
  Pop $Dialog
  ${If} $Dialog == error
    Abort
  ${EndIf}
  ${NSD_CreateRadioButton} 0 0 100% 12u "The sample dictionary that comes with klavedo"
  Pop $RadioSample
  ${NSD_AddStyle} $RadioSample ${WS_GROUP}
  ${NSD_CreateRadioButton} 0 14u 100% 12u "A klavedo dictionary I have"
  Pop $RadioOwn
  ${NSD_CreateRadioButton} 0 28u 100% 12u "To import: dictd (.index), StarDict (.ifo), Lingvo (.dsl, .dsl.dz), tab-separated (.tsv, .txt)"
  Pop $RadioImport
  ${NSD_CreateText} 12u 44u 230u 12u "$Source"
  Pop $SourceField
  ${NSD_CreateBrowseButton} 246u 43u 50u 14u "Browse..."
  Pop $0
  ${NSD_OnClick} $0 BrowseForDictionary
  ${NSD_CreateLabel} 0 66u 100% 10u "Imported dictionaries go to ${MADE_FOLDER}."
  Pop $0

  ${NSD_CreateLabel} 0 84u 64u 12u "Hot key: Ctrl+Alt+"
  Pop $0
  ${NSD_CreateText} 64u 82u 16u 12u "$HotKey"
  Pop $KeyField
  ${NSD_SetTextLimit} $KeyField 1
  ${NSD_CreateLabel} 84u 84u 210u 12u "(a letter; the Start-menu shortcut gets it)"
  Pop $0

  ${NSD_CreateCheckBox} 0 104u 100% 12u "Add klavedo's folder to my Path (to use it in a command prompt)"
  Pop $PathBox
  ${If} $AddPath == 1
    ${NSD_Check} $PathBox
  ${EndIf}

  ${If} $Choice == sample
    ${NSD_Check} $RadioSample
  ${ElseIf} $Choice == import
    ${NSD_Check} $RadioImport
  ${Else}
    ${NSD_Check} $RadioOwn
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function BrowseForDictionary
  ${NSD_GetText} $SourceField $0
  nsDialogs::SelectFileDialog open "$0" "Dictionaries and sources|*.dict;*.txt;*.index;*.ifo;*.dsl;*.dsl.dz;*.tsv|All files|*.*"
  Pop $0
  ${If} $0 != ""
  ${AndIf} $0 != error
    ${NSD_SetText} $SourceField $0
    Call KindOfFile
    ${If} $1 == import
      ${NSD_Check} $RadioImport
      ${NSD_Uncheck} $RadioOwn
      ${NSD_Uncheck} $RadioSample
    ${EndIf}
  ${EndIf}
FunctionEnd

; Stays on the page (Abort) until the choices make sense; an import that
; fails says why, and the user chooses again.
Function DictionaryLeave
  ${NSD_GetText} $KeyField $0
  Call CheckLetter
  ${If} $0 == ""
    MessageBox MB_ICONEXCLAMATION "The hot key is Ctrl+Alt and one letter, A to Z."
    Abort
  ${EndIf}
  StrCpy $HotKey $0
  ${NSD_GetState} $PathBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AddPath 1
  ${Else}
    StrCpy $AddPath 0
  ${EndIf}
  ${NSD_GetText} $SourceField $Source
  ${NSD_GetState} $RadioSample $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Choice sample
    Return
  ${EndIf}
  ${NSD_GetState} $RadioImport $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Choice import
  ${Else}
    StrCpy $Choice own
  ${EndIf}
  ${IfNot} ${FileExists} $Source
  ${OrIf} ${FileExists} "$Source\*.*"
    MessageBox MB_ICONEXCLAMATION "Choose a dictionary file: $\"$Source$\" is none."
    Abort
  ${EndIf}
  ${If} $Choice == import
    Call ImportSource
    ${If} $0 != 0
      MessageBox MB_ICONEXCLAMATION "The dictionary could not be imported:$\r$\n$\r$\n$ImportMessage$\r$\nChoose another one, or the sample."
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

; --- The Path entry ------------------------------------------------------

; Rebuilds the list $R0 (entries split by ';') without the entries equal to
; $R1, case-blind and whatever their trailing '\'; every other entry, empty
; ones too, stays as it was. The list comes back in $R0.
!macro DropPathEntry UN
Function ${UN}DropPathEntry
  StrCpy $R2 ""    ; the list rebuilt
  StrCpy $R3 ""    ; the entry being read
  StrCpy $R4 0     ; the position in $R0
  StrCpy $R6 0     ; entries kept so far
  ${Do}
    StrCpy $R5 $R0 1 $R4
    ${If} $R5 == ";"
    ${OrIf} $R5 == ""
      StrCpy $R7 $R3
      StrCpy $R8 $R7 1 -1
      ${If} $R8 == "\"
        StrCpy $R7 $R7 -1
      ${EndIf}
      ${If} $R7 != $R1
        ${If} $R6 > 0
          StrCpy $R2 "$R2;"
        ${EndIf}
        StrCpy $R2 "$R2$R3"
        IntOp $R6 $R6 + 1
      ${EndIf}
      StrCpy $R3 ""
      ${IfThen} $R5 == "" ${|} ${ExitDo} ${|}
    ${Else}
      StrCpy $R3 "$R3$R5"
    ${EndIf}
    IntOp $R4 $R4 + 1
  ${Loop}
  StrCpy $R0 $R2
FunctionEnd
!macroend
!insertmacro DropPathEntry ""
!insertmacro DropPathEntry "un."

; New consoles read Path from the registry once told it changed.
; Path is read into a string of NSIS_MAX_STRLEN characters: one as long as
; this may have been cut short.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 2

!macro AnnounceEnvironment
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Function AddToPath
  ReadRegStr $R0 HKCU "Environment" "Path"
  StrLen $R9 $R0
  ; A longer Path would have been cut short in the reading: left alone.
  ${If} $R9 >= ${PATH_LIMIT}
    DetailPrint "Path is too long to change safely; add $INSTDIR to it yourself."
    Return
  ${EndIf}
  StrCpy $R9 $R0
  StrCpy $R1 $INSTDIR
  Call DropPathEntry
  ${If} $R0 != $R9
    Return  ; there already
  ${EndIf}
  ${If} $R0 == ""
    StrCpy $R0 $INSTDIR
  ${Else}
    StrCpy $R8 $R0 1 -1
    ${If} $R8 == ";"
      StrCpy $R0 "$R0$INSTDIR"
    ${Else}
      StrCpy $R0 "$R0;$INSTDIR"
    ${EndIf}
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" $R0
  !insertmacro AnnounceEnvironment
FunctionEnd

Function un.RemoveFromPath
  ClearErrors
  ReadRegStr $R0 HKCU "Environment" "Path"
  ${If} ${Errors}
    Return
  ${EndIf}
  StrLen $R9 $R0
  ${If} $R9 >= ${PATH_LIMIT}
    DetailPrint "Path is too long to change safely; take $INSTDIR out of it yourself."
    Return
  ${EndIf}
  StrCpy $R9 $R0
  StrCpy $R1 $INSTDIR
  Call un.DropPathEntry
  ${If} $R0 == $R9
    Return
  ${EndIf}
  ${If} $R0 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $R0
  ${EndIf}
  !insertmacro AnnounceEnvironment
FunctionEnd

; --- Installing ----------------------------------------------------------

; The shortcut's key is part of the instruction, one per letter.
!macro ShortcutWithKey LETTER
  ${Case} "${LETTER}"
    CreateShortcut "$SMPROGRAMS\${SHORTCUT}.lnk" "$INSTDIR\klavedo.exe" '"$Dictionary"' "" 0 SW_SHOWNORMAL "ALT|CONTROL|${LETTER}" "Looks up the copied word in $Dictionary"
    ${Break}
!macroend

Function CreateLookupShortcut
  Delete "$SMPROGRAMS\${SHORTCUT}.lnk"
  CreateDirectory $SMPROGRAMS
  ; The console starts in the program's folder.
  SetOutPath $INSTDIR
  ${Switch} $HotKey
    !insertmacro ShortcutWithKey A
    !insertmacro ShortcutWithKey B
    !insertmacro ShortcutWithKey C
    !insertmacro ShortcutWithKey D
    !insertmacro ShortcutWithKey E
    !insertmacro ShortcutWithKey F
    !insertmacro ShortcutWithKey G
    !insertmacro ShortcutWithKey H
    !insertmacro ShortcutWithKey I
    !insertmacro ShortcutWithKey J
    !insertmacro ShortcutWithKey K
    !insertmacro ShortcutWithKey L
    !insertmacro ShortcutWithKey M
    !insertmacro ShortcutWithKey N
    !insertmacro ShortcutWithKey O
    !insertmacro ShortcutWithKey P
    !insertmacro ShortcutWithKey Q
    !insertmacro ShortcutWithKey R
    !insertmacro ShortcutWithKey S
    !insertmacro ShortcutWithKey T
    !insertmacro ShortcutWithKey U
    !insertmacro ShortcutWithKey V
    !insertmacro ShortcutWithKey W
    !insertmacro ShortcutWithKey X
    !insertmacro ShortcutWithKey Y
    !insertmacro ShortcutWithKey Z
  ${EndSwitch}
FunctionEnd

Section "klavedo"
  SetShellVarContext current
  ; A silent import happens here; nothing is installed when it fails.
  ${If} ${Silent}
  ${AndIf} $Choice == import
    Call ImportSource
    ${If} $0 != 0
      !insertmacro SilentFailure "the dictionary could not be imported: $ImportMessage"
    ${EndIf}
  ${EndIf}

  SetOutPath $INSTDIR
  File "${STAGE}/klavedo.exe"
  File "${STAGE}/klavedo-import.exe"
  File "${STAGE}/sample.dict"
  File "${STAGE}/README.txt"
  File "${STAGE}/LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ${If} $Choice == import
    CreateDirectory "${MADE_FOLDER}"
    StrCpy $Dictionary "${MADE_FOLDER}\$MadeName"
    Delete $Dictionary
    ClearErrors
    Rename "$PLUGINSDIR\$MadeName" $Dictionary
    ${If} ${Errors}
      CopyFiles /SILENT "$PLUGINSDIR\$MadeName" $Dictionary
    ${EndIf}
  ${ElseIf} $Choice == own
    StrCpy $Dictionary $Source
  ${Else}
    StrCpy $Dictionary "$INSTDIR\sample.dict"
  ${EndIf}
  Call CreateLookupShortcut

  ${If} $AddPath == 1
    Call AddToPath
  ${EndIf}

  WriteRegStr HKCU "${SETTINGS_KEY}" "Dictionary" $Dictionary
  WriteRegStr HKCU "${SETTINGS_KEY}" "HotKey" $HotKey
  WriteRegStr HKCU "${SETTINGS_KEY}" "Path" $AddPath
  WriteRegStr HKCU "${SETTINGS_KEY}" "Version" "${VERSION}"

  ; Settings -> Apps
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "klavedo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" $INSTDIR
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} $INSTDIR "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; --- Uninstalling --------------------------------------------------------

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ReadRegStr $0 HKCU "${SETTINGS_KEY}" "Path"
  ${If} $0 == 1
    Call un.RemoveFromPath
  ${EndIf}
  Delete "$SMPROGRAMS\${SHORTCUT}.lnk"

  ; Only what setup imported; a dictionary the user pointed to stays where
  ; it is. Silently, they go with the program.
  ${If} ${FileExists} "${MADE_FOLDER}\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION "Remove the dictionaries that setup imported into ${MADE_FOLDER}?" /SD IDYES IDNO keep
    RMDir /r "${MADE_FOLDER}"
    RMDir "$LOCALAPPDATA\klavedo"
  keep:
  ${EndIf}

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"

  ; The program's own files by name: anything else in its folder stays.
  Delete "$INSTDIR\klavedo.exe"
  Delete "$INSTDIR\klavedo-import.exe"
  Delete "$INSTDIR\sample.dict"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Last: its going says the uninstall is done.
  RMDir $INSTDIR
SectionEnd
