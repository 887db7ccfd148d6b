; (a) Register-only loop in the 8080 subset (runs on both cores).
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
        dec b
        jp nz, inner
        dec de
        ld a, d
        or e
        jp nz, outer
        halt
