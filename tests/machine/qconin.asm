; Makes QOPEN.DAT and leaves it open, says READY, then reads every key
; through BIOS CONIN and shows it in brackets through CONOUT; X ends.
        org 100h
        ld de,fcb
        ld c,22
        call 5
        ld de,ready
        ld c,9
        call 5
next:   call 0ff09h
        cp 'X'
        jp z,0
        push af
        ld c,'['
        call 0ff0ch
        pop af
        ld c,a
        call 0ff0ch
        ld c,']'
        call 0ff0ch
        jp next
ready:  db 'READY',13,10,'$'
fcb:    db 0,'QOPEN   DAT',0,0,0,0
        ds 20
