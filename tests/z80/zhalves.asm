; Prints the high half of IX as a character with the undocumented
; LD A,IXH (DD 7Ch), then "SLL" if SLL (CB 37h) shifted a 1 into bit 0.
        org 100h
        ld ix,4142h
        db 0DDh,7Ch             ; ld a,ixh
        ld e,a
        ld c,2
        call 5
        ld a,80h
        db 0CBh,37h             ; sll a
        cp 1
        ret nz
        ld c,9
        ld de,done
        call 5
        ret
done:   db 'SLL',13,10,'$'
