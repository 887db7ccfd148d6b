; The check size (CKS, bytes 11 and 12) of the disk parameter block: 0, a
; fixed disk. Prints both bytes.
        org     100h
        ld      c,31
        call    5
        ld      de,11
        add     hl,de
        ld      a,(hl)
        inc     hl
        push    hl
        call    hex
        pop     hl
        ld      a,(hl)
        call    hex
        jp      0

        include "hex.inc"
