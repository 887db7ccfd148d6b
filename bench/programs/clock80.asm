; A timing loop of known length for the speed limit (CPM_MHZ), in the 8080
; subset (runs on both cores). The inner loop takes 24 T-states a turn on
; either processor; the whole program 4,000,097 T-states on the 8080 and
; 4,000,087 on the Z80 (the outer loop's DEC E: 5 against 4), up to the
; final JP 0: one second at 4 MHz.
        org 100h
        ld e, 10                ; 7
outer:  ld bc, 16666            ; 10
inner:  dec bc                  ; 5 / 6
        ld a, b                 ; 5 / 4
        or c                    ; 4
        jp nz, inner            ; 10
        dec e                   ; 5 / 4
        jp nz, outer            ; 10
        jp 0
