; A full-screen program in miniature: clears the screen, then reads one key
; at a time through BIOS CONIN (looking at CONST first, as a redraw that
; stops for a key typed ahead does) and moves the cursor with WordStar's
; keys: Ctrl-E up, Ctrl-X down, Ctrl-S left, Ctrl-D right. Q ends it with
; the cursor's row and column in hex (from 01,01); any other key is shown
; as ? and its code in hex.
        org 100h
const   equ 0ff06h
conin   equ 0ff09h
        ld de,clear
        call print
        ld hl,0101h             ; H row, L column
        ld (pos),hl
loop:   call const
        call conin
        cp 'Q'
        jp z,quit
        ld hl,(pos)
        ld de,up
        dec h
        cp 05h
        jp z,moved
        inc h
        inc h
        ld de,down
        cp 18h
        jp z,moved
        dec h
        dec l
        ld de,left
        cp 13h
        jp z,moved
        inc l
        inc l
        ld de,right
        cp 04h
        jp z,moved
        push af
        ld e,'?'
        ld c,2
        call 5
        pop af
        call hex2
        jp loop
moved:  ld (pos),hl
        call print
        jp loop

quit:   ld de,at
        call print
        ld a,(pos+1)
        call hex2
        ld e,','
        ld c,2
        call 5
        ld a,(pos)
        call hex2
        ld de,eol
        call print
        ld c,0
        jp 5

print:  ld c,9
        jp 5

hex2:   push af
        rrca
        rrca
        rrca
        rrca
        call nibble
        pop af
nibble: and 0fh
        add a,'0'
        cp '9'+1
        jp c,put
        add a,7
put:    ld e,a
        ld c,2
        jp 5

clear:  db 27,'[H',27,'[J$'
up:     db 27,'[A$'
down:   db 27,'[B$'
left:   db 27,'[D$'
right:  db 27,'[C$'
at:     db 13,10,'AT $'
eol:    db 13,10,'$'
pos:    dw 0
