; Shows what the command processor prepared in page zero: the drive code
; at 0050h, both default FCBs (drive digit, name and type) and the command
; tail between bars.
        org 100h
        ld de,tdrive
        call text
        ld a,(50h)
        call digit
        ld de,tfcb1
        call text
        ld a,(5ch)
        call digit
        ld hl,5dh
        ld b,11
        call chars
        ld de,tfcb2
        call text
        ld a,(6ch)
        call digit
        ld hl,6dh
        ld b,11
        call chars
        ld de,ttail
        call text
        ld hl,81h
        ld a,(80h)
        ld b,a
        call chars
        ld de,tend
        call text
        ret
text:   ld c,9
        jp 5
digit:  add a,'0'
        ld e,a
        ld c,2
        jp 5
chars:  ld a,b
        or a
        ret z
        push hl
        push bc
        ld e,(hl)
        ld c,2
        call 5
        pop bc
        pop hl
        inc hl
        dec b
        jp chars
tdrive: db 'D=$'
tfcb1:  db ' F1=$'
tfcb2:  db ' F2=$'
ttail:  db ' T=|$'
tend:   db '|',13,10,'$'
