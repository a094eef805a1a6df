; klavedo's Windows setup: installs for the current user without
; administrator rights, brings a dictionary (the sample, the user's own, or
; one imported from one or more dictd, StarDict, Lingvo DSL, tab-separated or
; klavedo dictionaries), word forms for English, Russian and German, and a
; Start-menu shortcut whose hot key looks up the copied word.
;
; makensis -DVERSION=1.2.3 -DSTAGE=folder -DOUTFILE=setup.exe klavedo.nsi
; STAGE holds klavedo.exe, klavedo-import.exe, sample.dict, README.txt and
; LICENSE.txt as the zip has them, and forms\ with en_US.dic, en_US.aff,
; noun.exc, verb.exc, adj.exc, adv.exc, ru_RU.dic, ru_RU.aff, de_DE.dic,
; de_DE.aff and the licence texts LICENSE-en_US.txt, LICENSE-WordNet.txt,
; LICENSE-ru_RU.txt, LICENSE-de_DE.txt (cmake/KlavedoSetup.cmake stages them).
; They are installed into $INSTDIR\forms, where klavedo-import looks for
; --forms en, ru and de.
;
; Silent: setup.exe /S [/DICTIONARY=path|path...] [/FORMS=langs|path.dic]
;                      [/HOTKEY=letter] [/PATH]
;   /DICTIONARY  one or more files separated by '|', in priority order: each
;                word's entry shows the first one's part first. They are
;                imported together into one dictionary, unless there is one
;                klavedo dictionary (any file not named as a source, or a .txt
;                whose second line is a head line) and no forms: that one is
;                used where it is. "sample" alone is the sample. Written with
;                backslashes: the options are split at each '/'. Left out:
;                the installed version's dictionaries, else the sample.
;   /FORMS       en, ru, de separated by commas, or a hunspell .dic (its .aff
;                beside it), or none: word forms added to the head words of
;                the dictionaries imported. Left out: the installed version's.
;   /HOTKEY      the letter of Ctrl+Alt+letter (kept from before, else K)
;   /PATH        adds the program folder to the user's Path
; Without /DICTIONARY and /FORMS, an upgrade keeps the dictionary it finds;
; with either, the dictionaries are imported again. The sources and forms are
; kept in setup's registry key (Sources and Forms, items separated by '|').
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

Var Choice        ; sample, own, import, or kept (the installed dictionary)
Var Sources       ; "sample", or full paths separated by '|', in priority order
Var Forms         ; en, ru, de or paths of .dic files, separated by '|'; "" none
Var KeptSources   ; what the installed version had
Var KeptForms
Var Reimport      ; 1: import even when nothing changed (a silent option said so)
Var Dictionary    ; what the shortcut looks words up in
Var HotKey        ; A to Z
Var AddPath       ; 1: the program folder goes into Path
Var MadeName      ; file name of an imported dictionary, ready in $PLUGINSDIR
Var ImportMessage ; what klavedo-import said

Var Dialog
Var RadioSample
Var RadioList
Var SourceList
Var FormsEn
Var FormsRu
Var FormsDe
Var DicField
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

; Strings, the command line of an import among them, hold this many
; characters; a longer one would be cut short.
!define /math STRING_LIMIT ${NSIS_MAX_STRLEN} - 2

; Appends ITEM to the '|'-separated list VAR.
!macro AppendItem VAR ITEM
  ${If} ${VAR} == ""
    StrCpy ${VAR} "${ITEM}"
  ${Else}
    StrCpy ${VAR} "${VAR}|${ITEM}"
  ${EndIf}
!macroend

; Takes the first item off a list: $R8 = the list, $R5 = the separator;
; $R9 = the first item, $R8 = the rest ("" after the last). Uses $R6, $R7.
Function SplitFirst
  StrCpy $R7 0
  ${Do}
    StrCpy $R6 $R8 1 $R7
    ${If} $R6 == $R5
    ${OrIf} $R6 == ""
      ${ExitDo}
    ${EndIf}
    IntOp $R7 $R7 + 1
  ${Loop}
  StrCpy $R9 $R8 $R7
  IntOp $R7 $R7 + 1
  StrCpy $R8 $R8 "" $R7
FunctionEnd

; Whether a file is a klavedo dictionary, used where it is, or a source to
; import. By its name; a .txt is a klavedo dictionary when its second line
; is a head line (three spaces, then the word), else a tab-separated glossary.
; $0 = path; $1 = "import" or "own". Uses $2 to $4.
Function KindOfFile
  ${GetFileExt} $0 $1
  ${If} $1 == "index"
  ${OrIf} $1 == "ifo"
  ${OrIf} $1 == "tsv"
  ${OrIf} $1 == "dsl"
  ${OrIf} $1 == "dz"
    StrCpy $1 import
  ${ElseIf} $1 == "txt"
    StrCpy $1 import
    ClearErrors
    FileOpen $2 $0 r
    ${IfNot} ${Errors}
      ; The first line whole, however long: FileRead stops at its buffer's end.
      ${Do}
        FileRead $2 $3
        ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
        StrCpy $4 $3 1 -1
        ${IfThen} $4 == "$\n" ${|} ${ExitDo} ${|}
      ${Loop}
      ClearErrors
      FileRead $2 $3
      ${IfNot} ${Errors}
        StrCpy $4 $3 1 3
        StrCpy $3 $3 3
        ${If} $3 == "   "
        ${AndIf} $4 != " "
        ${AndIf} $4 != "$\t"
        ${AndIf} $4 != "$\r"
        ${AndIf} $4 != "$\n"
        ${AndIf} $4 != ""
          StrCpy $1 own
        ${EndIf}
      ${EndIf}
      FileClose $2
    ${EndIf}
  ${Else}
    StrCpy $1 own
  ${EndIf}
FunctionEnd

; The forms a language name or code stands for: en, ru, de, or "".
; $5 = a DSL language name ("English", "GermanNewSpelling") or an .ifo's
; lang code ("en", "rus", "de-ru": the head words' language comes first);
; $5 out. Uses $6.
Function FormsOfLanguage
  ; Up to the first blank, quote, '-' or '_' after the leading ones.
  ${Do}
    StrCpy $6 $5 1
    ${If} $6 == " "
    ${OrIf} $6 == "$\t"
    ${OrIf} $6 == '"'
    ${OrIf} $6 == "="
      StrCpy $5 $5 "" 1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  StrCpy $6 0
  ${Do}
    StrCpy $R6 $5 1 $6
    ${If} $R6 == ""
    ${OrIf} $R6 == " "
    ${OrIf} $R6 == '"'
    ${OrIf} $R6 == "-"
    ${OrIf} $R6 == "_"
    ${OrIf} $R6 == "$\r"
    ${OrIf} $R6 == "$\n"
      ${ExitDo}
    ${EndIf}
    IntOp $6 $6 + 1
  ${Loop}
  StrCpy $5 $5 $6
  ; StrCmp is case-blind.
  StrCpy $6 $5 6
  ${If} $5 == "en"
  ${OrIf} $5 == "eng"
  ${OrIf} $5 == "English"
    StrCpy $5 en
  ${ElseIf} $5 == "ru"
  ${OrIf} $5 == "rus"
  ${OrIf} $5 == "Russian"
    StrCpy $5 ru
  ${ElseIf} $5 == "de"
  ${OrIf} $5 == "deu"
  ${OrIf} $5 == "ger"
  ${OrIf} $6 == "German"
    StrCpy $5 de
  ${Else}
    StrCpy $5 ""
  ${EndIf}
FunctionEnd

; The forms that fit a source's head words, when the source says their
; language: a DSL's #INDEX_LANGUAGE (else #CONTENTS_LANGUAGE) or an .ifo's
; lang. A dictzipped DSL is not read. $0 = path; $1 = en, ru, de or "".
; Uses $2 to $8 and $R6.
Function FormsOfFile
  StrCpy $1 ""
  StrCpy $7 ""
  ${GetFileExt} $0 $2
  ${If} $2 != "dsl"
  ${AndIf} $2 != "ifo"
    Return
  ${EndIf}
  ClearErrors
  FileOpen $3 $0 r
  ${If} ${Errors}
    Return
  ${EndIf}
  ; A DSL is UTF-16LE with its mark, or UTF-8 with or without one; the
  ; header's words are ASCII either way.
  StrCpy $4 ""
  FileReadByte $3 $5
  FileReadByte $3 $6
  ${If} $5 == 255
  ${AndIf} $6 == 254
    StrCpy $4 utf16
  ${ElseIf} $5 == 239
  ${AndIf} $6 == 187
    FileReadByte $3 $5
  ${Else}
    FileSeek $3 0 SET
  ${EndIf}
  ; The header is at the top: a few dozen lines at most.
  ${For} $8 1 60
    ClearErrors
    ${If} $4 == utf16
      FileReadUTF16LE $3 $5
    ${Else}
      FileRead $3 $5
    ${EndIf}
    ${IfThen} ${Errors} ${|} ${ExitFor} ${|}
    ${If} $2 == "ifo"
      StrCpy $6 $5 5
      ${If} $6 == "lang="
        StrCpy $5 $5 "" 4
        Call FormsOfLanguage
        StrCpy $1 $5
        ${ExitFor}
      ${EndIf}
    ${Else}
      StrCpy $6 $5 1
      ${If} $6 == "#"
        StrCpy $6 $5 15
        ${If} $6 == "#INDEX_LANGUAGE"
          StrCpy $5 $5 "" 15
          Call FormsOfLanguage
          StrCpy $1 $5
          ${ExitFor}
        ${EndIf}
        StrCpy $6 $5 18
        ${If} $6 == "#CONTENTS_LANGUAGE"
          StrCpy $5 $5 "" 18
          Call FormsOfLanguage
          StrCpy $7 $5
        ${EndIf}
      ${ElseIf} $6 != "$\r"
      ${AndIf} $6 != "$\n"
      ${AndIf} $6 != ""
        ${ExitFor}  ; the first entry: the header is over
      ${EndIf}
    ${EndIf}
  ${Next}
  FileClose $3
  ${If} $1 == ""
    StrCpy $1 $7
  ${EndIf}
FunctionEnd

; How the dictionary comes to be, from $Sources and $Forms: the sample; the
; one klavedo dictionary where it is; the installed dictionary, when nothing
; changed; else an import. Sets $Choice. Uses $0 to $4, $R5 to $R9.
Function DecideChoice
  ${If} $Sources == "sample"
    StrCpy $Choice sample
    Return
  ${EndIf}
  ${If} $Reimport != 1
  ${AndIf} $Sources == $KeptSources
  ${AndIf} $Forms == $KeptForms
  ${AndIf} $Dictionary != ""
  ${AndIf} ${FileExists} $Dictionary
    StrCpy $Choice kept
    Return
  ${EndIf}
  StrCpy $Choice import
  ${If} $Forms == ""
    StrCpy $R8 $Sources
    StrCpy $R5 "|"
    Call SplitFirst
    ${If} $R8 == ""
      StrCpy $0 $R9
      Call KindOfFile
      StrCpy $Choice $1
    ${EndIf}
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

; A language's forms, taken out beside the importer, and the options that
; name them (relative to $PLUGINSDIR, the importer's folder: the command line
; stays short). $R0 = the command line so far.
!macro ExtractForm NAME
  File "${STAGE}/forms/${NAME}"
  StrCpy $R0 "$R0 --forms forms\${NAME}"
!macroend

; Imports $Sources into $PLUGINSDIR\NAME.dict in the system's ANSI code page
; (klavedo-import's default on Windows), CR LF as Windows editors expect,
; with the word forms of $Forms. NAME is the sources' names joined by '+'.
; $0 = "0" when done; $ImportMessage = what klavedo-import said.
; Uses $1, $2, $R0, $R5 to $R9.
Function ImportSources
  InitPluginsDir
  SetOutPath $PLUGINSDIR
  File "${STAGE}/klavedo-import.exe"
  StrCpy $R0 '"$PLUGINSDIR\klavedo-import.exe" --crlf'
  SetOutPath "$PLUGINSDIR\forms"
  StrCpy $R8 $Forms
  StrCpy $R5 "|"
  ${DoWhile} $R8 != ""
    Call SplitFirst
    ${If} $R9 == "en"
      File "${STAGE}/forms/en_US.aff"
      !insertmacro ExtractForm en_US.dic
      !insertmacro ExtractForm noun.exc
      !insertmacro ExtractForm verb.exc
      !insertmacro ExtractForm adj.exc
      !insertmacro ExtractForm adv.exc
    ${ElseIf} $R9 == "ru"
      File "${STAGE}/forms/ru_RU.aff"
      !insertmacro ExtractForm ru_RU.dic
    ${ElseIf} $R9 == "de"
      File "${STAGE}/forms/de_DE.aff"
      !insertmacro ExtractForm de_DE.dic
    ${ElseIf} $R9 != ""
      StrCpy $R0 '$R0 --forms "$R9"'
    ${EndIf}
  ${Loop}

  StrCpy $MadeName ""
  StrCpy $R8 $Sources
  ${DoWhile} $R8 != ""
    Call SplitFirst
    StrCpy $R0 '$R0 "$R9"'
    ${GetBaseName} $R9 $1
    ; NAME.dsl.dz is NAME, not NAME.dsl.
    StrCpy $2 $1 "" -4
    ${If} $2 == ".dsl"
      StrCpy $1 $1 -4
    ${EndIf}
    StrLen $2 $MadeName
    ${If} $MadeName == ""
      StrCpy $MadeName $1
    ${ElseIf} $2 < 100
      StrCpy $MadeName "$MadeName+$1"
    ${EndIf}
  ${Loop}
  StrCpy $MadeName "$MadeName.dict"
  StrCpy $R0 '$R0 "$MadeName"'
  StrLen $1 $R0
  ${If} $1 >= ${STRING_LIMIT}
    StrCpy $0 1
    StrCpy $ImportMessage "The dictionaries' paths are too long together for one import: choose fewer, or move them to a folder with a shorter path."
    Return
  ${EndIf}
  ; The importer runs in $PLUGINSDIR, where the relative paths point.
  SetOutPath $PLUGINSDIR
  Delete "$PLUGINSDIR\$MadeName"
  nsExec::ExecToStack $R0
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

; /DICTIONARY's value into $Sources: "sample", or files separated by '|',
; each relative to the folder setup was started in. $0 = the value.
; Uses $0 to $2, $R5 to $R9.
Function SourcesOfOption
  ${If} $0 == "sample"
    StrCpy $Sources sample
    Return
  ${EndIf}
  StrCpy $Sources ""
  StrCpy $R8 $0
  StrCpy $R5 "|"
  ${DoWhile} $R8 != ""
    Call SplitFirst
    ${If} $R9 == ""
      ${Continue}
    ${EndIf}
    ${If} $R9 == "sample"
      !insertmacro SilentFailure "/DICTIONARY: the sample stands alone; it cannot be imported with other dictionaries."
    ${EndIf}
    GetFullPathName $1 $R9
    ${If} $1 != ""
      StrCpy $R9 $1
    ${EndIf}
    ${IfNot} ${FileExists} $R9
    ${OrIf} ${FileExists} "$R9\*.*"
      !insertmacro SilentFailure "/DICTIONARY: no such file: $R9"
    ${EndIf}
    !insertmacro AppendItem $Sources $R9
  ${Loop}
  ${If} $Sources == ""
    !insertmacro SilentFailure "/DICTIONARY names no file."
  ${EndIf}
  StrLen $1 $Sources
  ${If} $1 >= ${STRING_LIMIT}
    !insertmacro SilentFailure "/DICTIONARY: the paths are too long together."
  ${EndIf}
FunctionEnd

; /FORMS's value into $Forms: languages separated by commas, a .dic file, or
; none. $0 = the value. Uses $0 to $2, $R5 to $R9.
Function FormsOfOption
  StrCpy $Forms ""
  ${If} $0 == "none"
  ${OrIf} $0 == ""
    Return
  ${EndIf}
  ${GetFileExt} $0 $1
  ${If} $1 == "dic"
    GetFullPathName $1 $0
    ${If} $1 != ""
      StrCpy $0 $1
    ${EndIf}
    ${IfNot} ${FileExists} $0
    ${OrIf} ${FileExists} "$0\*.*"
      !insertmacro SilentFailure "/FORMS: no such file: $0"
    ${EndIf}
    StrCpy $Forms $0
    Return
  ${EndIf}
  StrCpy $R8 $0
  StrCpy $R5 ","
  ${DoWhile} $R8 != ""
    Call SplitFirst
    ; StrCmp is case-blind: each language as setup writes it.
    ${If} $R9 == "en"
      StrCpy $R9 en
    ${ElseIf} $R9 == "ru"
      StrCpy $R9 ru
    ${ElseIf} $R9 == "de"
      StrCpy $R9 de
    ${Else}
      !insertmacro SilentFailure "/FORMS takes en, ru and de separated by commas, a hunspell .dic file, or none: $\"$R9$\" is none of these."
    ${EndIf}
    !insertmacro AppendItem $Forms $R9
  ${Loop}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ; What the installed version had: an upgrade keeps it.
  ReadRegStr $Dictionary HKCU "${SETTINGS_KEY}" "Dictionary"
  ReadRegStr $KeptSources HKCU "${SETTINGS_KEY}" "Sources"
  ReadRegStr $KeptForms HKCU "${SETTINGS_KEY}" "Forms"
  ReadRegStr $HotKey HKCU "${SETTINGS_KEY}" "HotKey"
  ReadRegStr $AddPath HKCU "${SETTINGS_KEY}" "Path"
  ${If} $HotKey == ""
    StrCpy $HotKey K
  ${EndIf}
  ${If} $AddPath != 1
    StrCpy $AddPath 0
  ${EndIf}
  ; A version that kept no sources: its dictionary is the one source.
  ${If} $KeptSources == ""
    StrCpy $KeptSources $Dictionary
    ${If} $Dictionary == ""
    ${OrIf} $Dictionary == "$INSTDIR\sample.dict"
      StrCpy $KeptSources sample
    ${EndIf}
  ${EndIf}
  StrCpy $Sources $KeptSources
  StrCpy $Forms $KeptForms
  StrCpy $Reimport 0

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
    Call SourcesOfOption
    StrCpy $Reimport 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/FORMS=" $0
  ${IfNot} ${Errors}
    Call FormsOfOption
    StrCpy $Reimport 1
  ${EndIf}
  Call DecideChoice
FunctionEnd

Function DictionaryPage
  !insertmacro MUI_HEADER_TEXT "Dictionaries, word forms and hot key" "Dictionaries to import become one, in ${MADE_FOLDER}."
  nsDialogs::Create 1018
  Pop $Dialog
  ${If} $Dialog == error
    Abort
  ${EndIf}
  ${NSD_CreateRadioButton} 0 0 100% 12u "The sample dictionary that comes with klavedo"
  Pop $RadioSample
  ${NSD_AddStyle} $RadioSample ${WS_GROUP}
  ${NSD_CreateRadioButton} 0 13u 100% 12u "These, each word's entry showing their parts in this order:"
  Pop $RadioList
  ${NSD_CreateListBox} 12u 26u 232u 54u ""
  Pop $SourceList
  ${NSD_CreateButton} 248u 26u 50u 13u "Add..."
  Pop $0
  ${NSD_OnClick} $0 AddDictionary
  ${NSD_CreateButton} 248u 40u 50u 13u "Remove"
  Pop $0
  ${NSD_OnClick} $0 RemoveDictionary
  ${NSD_CreateButton} 248u 54u 50u 13u "Up"
  Pop $0
  ${NSD_OnClick} $0 MoveDictionaryUp
  ${NSD_CreateButton} 248u 68u 50u 13u "Down"
  Pop $0
  ${NSD_OnClick} $0 MoveDictionaryDown

  ${NSD_CreateLabel} 0 86u 46u 10u "Word forms:"
  Pop $0
  ${NSD_CreateCheckBox} 48u 84u 46u 12u "English"
  Pop $FormsEn
  ${NSD_CreateCheckBox} 96u 84u 46u 12u "Russian"
  Pop $FormsRu
  ${NSD_CreateCheckBox} 144u 84u 46u 12u "German"
  Pop $FormsDe
  ${NSD_CreateLabel} 0 100u 46u 10u "or a .dic:"
  Pop $0
  ${NSD_CreateText} 48u 98u 196u 12u ""
  Pop $DicField
  ${NSD_CreateBrowseButton} 248u 97u 50u 14u "Browse..."
  Pop $0
  ${NSD_OnClick} $0 BrowseForForms

  ${NSD_CreateLabel} 0 116u 64u 12u "Hot key: Ctrl+Alt+"
  Pop $0
  ${NSD_CreateText} 64u 114u 16u 12u "$HotKey"
  Pop $KeyField
  ${NSD_SetTextLimit} $KeyField 1
  ${NSD_CreateLabel} 84u 116u 210u 12u "(a letter; the Start-menu shortcut gets it)"
  Pop $0

  ${NSD_CreateCheckBox} 0 128u 100% 12u "Add klavedo's folder to my Path (to use it in a command prompt)"
  Pop $PathBox
  ${If} $AddPath == 1
    ${NSD_Check} $PathBox
  ${EndIf}

  ${If} $Sources == "sample"
    ${NSD_Check} $RadioSample
  ${Else}
    ${NSD_Check} $RadioList
    StrCpy $R8 $Sources
    StrCpy $R5 "|"
    ${DoWhile} $R8 != ""
      Call SplitFirst
      ${NSD_LB_AddString} $SourceList $R9
    ${Loop}
  ${EndIf}
  StrCpy $R8 $Forms
  StrCpy $R5 "|"
  ${DoWhile} $R8 != ""
    Call SplitFirst
    ${If} $R9 == "en"
      ${NSD_Check} $FormsEn
    ${ElseIf} $R9 == "ru"
      ${NSD_Check} $FormsRu
    ${ElseIf} $R9 == "de"
      ${NSD_Check} $FormsDe
    ${Else}
      ${NSD_SetText} $DicField $R9
    ${EndIf}
  ${Loop}
  nsDialogs::Show
FunctionEnd

; Adds a file at the end of the list, and ticks the forms of its language
; when it says one.
Function AddDictionary
  Pop $0
  nsDialogs::SelectFileDialog open "" "Dictionaries and sources|*.index;*.ifo;*.dsl;*.dsl.dz;*.tsv;*.txt;*.dict|All files|*.*"
  Pop $0
  ${If} $0 == ""
  ${OrIf} $0 == error
    Return
  ${EndIf}
  ${NSD_LB_FindStringExact} $SourceList $0 $1
  ${If} $1 < 0
    ${NSD_LB_AddString} $SourceList $0
    ${NSD_LB_GetCount} $SourceList $1
    IntOp $1 $1 - 1
  ${EndIf}
  ${NSD_LB_SetSelectionIndex} $SourceList $1
  ${NSD_Check} $RadioList
  ${NSD_Uncheck} $RadioSample
  Call FormsOfFile
  ${If} $1 == "en"
    ${NSD_Check} $FormsEn
  ${ElseIf} $1 == "ru"
    ${NSD_Check} $FormsRu
  ${ElseIf} $1 == "de"
    ${NSD_Check} $FormsDe
  ${EndIf}
FunctionEnd

Function RemoveDictionary
  Pop $0
  ${NSD_LB_GetSelectionIndex} $SourceList $1
  ${If} $1 < 0
    Return
  ${EndIf}
  ${NSD_LB_DelItem} $SourceList $1
  ${NSD_LB_GetCount} $SourceList $2
  ${If} $1 >= $2
    IntOp $1 $2 - 1
  ${EndIf}
  ${If} $1 >= 0
    ${NSD_LB_SetSelectionIndex} $SourceList $1
  ${EndIf}
FunctionEnd

; Moves the selected file one place: $3 = -1 up, 1 down.
Function MoveDictionary
  ${NSD_LB_GetSelectionIndex} $SourceList $1
  ${If} $1 < 0
    Return
  ${EndIf}
  IntOp $2 $1 + $3
  ${NSD_LB_GetCount} $SourceList $4
  ${If} $2 < 0
  ${OrIf} $2 >= $4
    Return
  ${EndIf}
  ${NSD_LB_GetItemText} $SourceList $1 $5
  ${NSD_LB_DelItem} $SourceList $1
  ${NSD_LB_InsertString} $SourceList $2 $5
  ${NSD_LB_SetSelectionIndex} $SourceList $2
FunctionEnd
Function MoveDictionaryUp
  Pop $0
  StrCpy $3 -1
  Call MoveDictionary
FunctionEnd
Function MoveDictionaryDown
  Pop $0
  StrCpy $3 1
  Call MoveDictionary
FunctionEnd

Function BrowseForForms
  Pop $0
  ${NSD_GetText} $DicField $0
  nsDialogs::SelectFileDialog open "$0" "Hunspell dictionaries|*.dic|All files|*.*"
  Pop $0
  ${If} $0 != ""
  ${AndIf} $0 != error
    ${NSD_SetText} $DicField $0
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

  StrCpy $Forms ""
  ${NSD_GetState} $FormsEn $0
  ${If} $0 == ${BST_CHECKED}
    !insertmacro AppendItem $Forms en
  ${EndIf}
  ${NSD_GetState} $FormsRu $0
  ${If} $0 == ${BST_CHECKED}
    !insertmacro AppendItem $Forms ru
  ${EndIf}
  ${NSD_GetState} $FormsDe $0
  ${If} $0 == ${BST_CHECKED}
    !insertmacro AppendItem $Forms de
  ${EndIf}
  ${NSD_GetText} $DicField $0
  ${If} $0 != ""
    ${GetFileExt} $0 $1
    ${If} $1 != "dic"
    ${OrIf} ${FileExists} "$0\*.*"
    ${OrIfNot} ${FileExists} $0
      MessageBox MB_ICONEXCLAMATION "Word forms: choose a hunspell dictionary (a .dic file, its .aff beside it): $\"$0$\" is none."
      Abort
    ${EndIf}
    !insertmacro AppendItem $Forms $0
  ${EndIf}

  ${NSD_GetState} $RadioSample $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Sources sample
  ${Else}
    ${NSD_LB_GetCount} $SourceList $1
    ${If} $1 == 0
      MessageBox MB_ICONEXCLAMATION "Add a dictionary with Add..., or choose the sample."
      Abort
    ${EndIf}
    StrCpy $Sources ""
    IntOp $3 $1 - 1
    ${For} $2 0 $3
      ${NSD_LB_GetItemText} $SourceList $2 $0
      ${IfNot} ${FileExists} $0
      ${OrIf} ${FileExists} "$0\*.*"
        MessageBox MB_ICONEXCLAMATION "$\"$0$\" is no dictionary file: remove it, or add the file again."
        Abort
      ${EndIf}
      !insertmacro AppendItem $Sources $0
    ${Next}
    StrLen $1 $Sources
    ${If} $1 >= ${STRING_LIMIT}
      MessageBox MB_ICONEXCLAMATION "The dictionaries' paths are too long together: choose fewer, or move them to a folder with a shorter path."
      Abort
    ${EndIf}
  ${EndIf}
  Call DecideChoice
  ${If} $Choice == import
    Call ImportSources
    ${If} $0 != 0
      MessageBox MB_ICONEXCLAMATION "The dictionaries could not be imported:$\r$\n$\r$\n$ImportMessage$\r$\nChoose again, or the sample."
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

; The files of $INSTDIR\forms, each given to DO.
!macro FormsFiles DO
  !insertmacro ${DO} en_US.dic
  !insertmacro ${DO} en_US.aff
  !insertmacro ${DO} noun.exc
  !insertmacro ${DO} verb.exc
  !insertmacro ${DO} adj.exc
  !insertmacro ${DO} adv.exc
  !insertmacro ${DO} ru_RU.dic
  !insertmacro ${DO} ru_RU.aff
  !insertmacro ${DO} de_DE.dic
  !insertmacro ${DO} de_DE.aff
  !insertmacro ${DO} LICENSE-en_US.txt
  !insertmacro ${DO} LICENSE-WordNet.txt
  !insertmacro ${DO} LICENSE-ru_RU.txt
  !insertmacro ${DO} LICENSE-de_DE.txt
!macroend
!macro InstallForm NAME
  File "${STAGE}/forms/${NAME}"
!macroend
!macro UninstallForm NAME
  Delete "$INSTDIR\forms\${NAME}"
!macroend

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
    Call ImportSources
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
  ; Word forms for klavedo-import's --forms en, ru and de.
  SetOutPath "$INSTDIR\forms"
  !insertmacro FormsFiles InstallForm
  SetOutPath $INSTDIR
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
    StrCpy $Dictionary $Sources
  ${ElseIf} $Choice == sample
    StrCpy $Dictionary "$INSTDIR\sample.dict"
  ${EndIf}
  Call CreateLookupShortcut

  ${If} $AddPath == 1
    Call AddToPath
  ${EndIf}

  WriteRegStr HKCU "${SETTINGS_KEY}" "Dictionary" $Dictionary
  WriteRegStr HKCU "${SETTINGS_KEY}" "Sources" $Sources
  WriteRegStr HKCU "${SETTINGS_KEY}" "Forms" $Forms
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
  !insertmacro FormsFiles UninstallForm
  RMDir "$INSTDIR\forms"
  Delete "$INSTDIR\uninstall.exe"
  ; Last: its going says the uninstall is done.
  RMDir $INSTDIR
SectionEnd
