; Checks what a program start leaves in page zero, on the stack and in the
; system area, prints a letter for every check that fails, then spoils the
; BDOS entry and the list-status stub and marks 0003h, so that a second run
; shows which of these the next start restores. Ends with BC = 1234h, which
; the next start must leave alone.
;   r  BC was not 1234h at entry (the previous run's value)
;   i  0003h was not 5Ah (not marked by a previous run)
;   S  SP was not FDFEh        W  the word at FDFEh was not 0
;   J  0000h is not JP FF03h   B  0005h is not JP FE06h
;   Z  an FCB's zero bytes are not zero   T  the tail is not 2,' A',0
;   A  the system area is not as installed
        org 100h
        ld hl,0
        add hl,sp
        ld (spval),hl
        ld a,b
        cp 12h
        jp nz,notbc
        ld a,c
        cp 34h
        jp z,bcok
notbc:  ld a,'r'
        ld (bcflag),a
bcok:   ld de,title
        ld c,9
        call 5
        ld a,(bcflag)
        or a
        jp z,mark
        ld e,a
        ld c,2
        call 5
mark:   ld a,(3)
        cp 5Ah
        jp z,spchk
        ld e,'i'
        ld c,2
        call 5
spchk:  ld hl,spval
        ld de,xsp
        ld b,2
        ld c,'S'
        call check
        ld hl,0FDFEh
        ld de,zeros
        ld b,2
        ld c,'W'
        call check
        ld hl,0
        ld de,xjump0
        ld b,3
        ld c,'J'
        call check
        ld hl,5
        ld de,xjump5
        ld b,3
        ld c,'B'
        call check
        ld hl,68h
        ld de,zeros
        ld b,4
        ld c,'Z'
        call check
        ld hl,78h
        ld de,zeros
        ld b,8
        ld c,'Z'
        call check
        ld hl,80h
        ld de,xtail
        ld b,4
        ld c,'T'
        call check
        ld hl,0FE00h
        ld de,xbdos
        ld b,14
        ld c,'A'
        call check
        ld hl,0FF00h
        ld de,xbios
        ld b,6
        ld c,'A'
        call check
        ld hl,0FF56h
        ld de,xlist
        ld b,4
        ld c,'A'
        call check
        ld de,done
        ld c,9
        call 5
        ; spoil the BDOS entry, the allocation vector and LISTST
        ld hl,0FE00h
        ld b,0
spoil:  ld (hl),0FFh
        inc hl
        dec b
        jp nz,spoil
        ld hl,0FF56h
        ld (hl),0
        ld a,5Ah
        ld (3),a
        ld bc,1234h
        jp 0
; compares B bytes at HL with DE; prints C once on a difference
check:  ld a,(de)
        cp (hl)
        jp nz,failed
        inc de
        inc hl
        dec b
        jp nz,check
        ret
failed: ld e,c
        ld c,2
        jp 5
spval:  dw 0
bcflag: db 0
xsp:    dw 0FDFEh
zeros:  db 0,0,0,0,0,0,0,0
xjump0: db 0C3h,03h,0FFh
xjump5: db 0C3h,06h,0FEh
xtail:  db 2,' A',0
xbdos:  db 0,0,0,0,0,0,0EDh,0EDh,00h,0C9h,0,0,0,0
xbios:  db 0C3h,33h,0FFh,0C3h,33h,0FFh
xlist:  db 3Eh,0FFh,0C9h,76h
title:  db 'PAGE:$'
done:   db '.',13,10,'$'
