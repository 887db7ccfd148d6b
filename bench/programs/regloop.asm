; (a) Register-only loop, Z80: 11 instructions per inner pass,
; 256 passes per outer pass, 65536 outer passes.
        org 100h
        ld de, 0
        ld c, 3
outer:  ld b, 0
inner:  inc a
        add a, c
        ld c, a
        xor e
        ld h, a
        ld l, b
        dec l
        or h
        rlca
        ld c, l
        djnz inner
        dec de
        ld a, d
        or e
        jr nz, outer
        halt
