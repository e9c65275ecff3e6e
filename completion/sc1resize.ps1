# PowerShell completion for sc1resize: options, their values, scenery names
# without ".sc1", object types and building kinds. Load it in each session, for
# instance from $PROFILE:
#
#   . C:\tools\sc1resize-1.1.0-win64\sc1resize.ps1
#
# Like the bash completion, it reads the options, the kinds, the types and the
# factors from the program's own help, so that nothing here is a copy of its
# tables, and an option the program gains is offered once its help lists it.
# Everything lives in the script block, which outlives this script's scope.

Register-ArgumentCompleter -Native -CommandName 'sc1resize', 'sc1resize.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $program = $commandAst.CommandElements[0].Extent.Text.Trim('"', "'")
    if ($null -eq $global:Sc1resizeHelpCache) { $global:Sc1resizeHelpCache = @{} }
    if (-not $global:Sc1resizeHelpCache.ContainsKey($program)) {
        $global:Sc1resizeHelpCache[$program] = @(& $program --help 2>$null)
    }
    $help = $global:Sc1resizeHelpCache[$program]

    # The help's "Options:" block: each long option, the name of its value
    # (empty for a flag) and its description. Words after the value's name
    # ("KIND ...") belong to it; the description starts after two blanks.
    $options = [ordered]@{}
    $descriptions = @{}
    $inside = $false
    $last = $null
    foreach ($line in $help) {
        if ($line -eq 'Options:') { $inside = $true; continue }
        if (-not $inside) { continue }
        if ($line -eq '') { break }
        if ($line -match '^  (?:-(\w),)?(--[\w-]+)(?:\[=[A-Z]+\])?(?: (\S+)(?: [A-Z]+| \.\.\.)*)?(?:  +(.*))?$') {
            $last = $Matches[2]
            $options[$last] = [string]$Matches[3]
            $descriptions[$last] = [string]$Matches[4]
        } elseif ($last -and -not $descriptions[$last]) {
            $descriptions[$last] = $line.Trim()
        }
    }

    $result = [System.Collections.Generic.List[object]]::new()
    function Offer([string] $text, [string] $tip, [string] $kind = 'ParameterValue') {
        $shown = $text
        if ($text -match '\s') { $text = "'" + $text + "'" }
        if (-not $tip) { $tip = $shown }
        $result.Add([System.Management.Automation.CompletionResult]::new($text, $shown, $kind, $tip))
    }
    # In any case, as the program takes them.
    function Fits([string] $candidate, [string] $word) {
        $candidate.StartsWith($word.Trim('"', "'"), [StringComparison]::OrdinalIgnoreCase)
    }
    function SceneryNames([string] $word, [string] $lead, [switch] $FoldersOnly) {
        $cut = $word.LastIndexOfAny([char[]]'/\') + 1
        $folder = $word.Substring(0, $cut)
        $where = if ($folder) { $folder } else { '.' }
        foreach ($item in @(Get-ChildItem -LiteralPath $where -Force -ErrorAction SilentlyContinue)) {
            if (-not (Fits $item.Name $word.Substring($cut))) { continue }
            if ($item.PSIsContainer) {
                # Folders lead on to the names inside them.
                Offer ($lead + $folder + $item.Name + [IO.Path]::DirectorySeparatorChar) '' 'ProviderContainer'
            } elseif (-not $FoldersOnly -and $item.Extension -eq '.sc1') {
                Offer ($lead + $folder + $item.BaseName) '' 'ProviderItem'
            }
        }
    }
    function Types([string] $word, [string] $lead) {
        foreach ($line in $help) {
            if ($line -match '^  \d [A-Z]') {
                foreach ($type in $line.Split(',')) {
                    $name = ($type.Trim() -replace '^\d+ ', '' -replace '\.$', '').ToLower()
                    if (Fits $name $word) { Offer ($lead + $name) '' }
                }
            }
        }
    }
    function Values([string] $option, [string] $value, [string] $word, [string] $lead) {
        if ($value -like '*|*') {
            foreach ($choice in $value.Split('|')) { if (Fits $choice $word) { Offer ($lead + $choice) } }
        } elseif ($value -eq 'FACTOR') {
            # In the help's order, which is the numbers' own.
            foreach ($line in $help) {
                if ($line -match ('^ *' + [regex]::Escape($option) + ' FACTOR .*: (.*)$')) {
                    foreach ($factor in ($Matches[1] -replace ',', '' -replace ' or ', ' ').Split(' ')) {
                        if (Fits $factor $word) { Offer ($lead + $factor) }
                    }
                }
            }
        } elseif ($value -eq 'KIND') {
            foreach ($line in $help) {
                if ($line -match '^ *\d+, *\d+  (.*)$' -and (Fits $Matches[1] $word)) { Offer ($lead + $Matches[1]) }
            }
        } elseif ($value -eq 'NAME' -or $value -eq 'OLD') {
            SceneryNames $word $lead
        } elseif ($value -eq 'DIR' -or $value -eq 'FOLDER') {
            SceneryNames $word $lead -FoldersOnly
        } elseif ($value -eq 'OBJECT') {
            Types $word $lead
        }
    }

    # The words before the one being completed.
    $before = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $previous = if ($before.Count -gt 1) { $before[-1] } else { '' }
    if ($previous -eq '-s') { $previous = '--select' }

    # After "--" every word is a scenery name or an object, never an option.
    $ended = $before -contains '--'
    # A mode's scenery name may also be joined to it (--list=FIELD).
    $joined = @{ '--list' = 'NAME'; '--compare' = 'NAME' }
    if (-not $ended -and $wordToComplete -match '^(--[\w-]+)=(.*)$') {
        $option = $Matches[1]
        $value = if ($options[$option]) { $options[$option] } else { $joined[$option] }
        if ($value) {
            Values $option $value $Matches[2] ($option + '=')
            return $result
        }
    }
    if (-not $ended -and $options.Contains($previous) -and $options[$previous]) {
        Values $previous $options[$previous] $wordToComplete ''
        return $result
    }
    if (-not $ended -and $wordToComplete.StartsWith('-')) {
        foreach ($option in $options.Keys) {
            if (Fits $option $wordToComplete) { Offer $option $descriptions[$option] 'ParameterName' }
        }
        return $result
    }

    # The first word that is no option and no option's value is the scenery
    # name; the words after it are objects, and after "TYPE:" comes a number.
    # With --select or --compare every such word is a scenery name, and after
    # "--" every word is one such.
    $named = $false
    $selecting = $false
    $after = $false
    for ($i = 1; $i -lt $before.Count; $i++) {
        $word = $before[$i]
        if ($after) {
            $named = $true
        } elseif ($word -eq '--') {
            $after = $true
        } elseif ($word -eq '-s' -or $word -eq '--select') {
            $selecting = $true
            $i++
        } elseif ($word -like '--select=*' -or $word -eq '--compare' -or $word -like '--compare=*') {
            $selecting = $true
        } elseif ($word.StartsWith('-')) {
            if ($options.Contains($word) -and $options[$word]) { $i++ }
        } else {
            $named = $true
        }
    }
    if (-not $named -or $selecting) {
        SceneryNames $wordToComplete ''
    } elseif ($wordToComplete -notlike '*:*') {
        Types $wordToComplete ''
    }
    return $result
}
