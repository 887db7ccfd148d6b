; A loop of 1,000,041 T-states on the 8080 (1,000,039 on the Z80) between
; two messages: one second at CPM_MHZ=1. The 8080 subset, for both programs.
        org 100h
        ld c, 9
        ld de, start
        call 5
        ld e, 2                 ; 7
outer:  ld bc, 20833            ; 10
inner:  dec bc                  ; 5 / 6
        ld a, b                 ; 5 / 4
        or c                    ; 4
        jp nz, inner            ; 10
        dec e                   ; 5 / 4
        jp nz, outer            ; 10
        ld c, 9
        ld de, done
        call 5
        jp 0
start:  db 'START', 13, 10, '$'
done:   db 'DONE', 13, 10, '$'
