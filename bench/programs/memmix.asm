; (b) Memory-heavy mix, Z80: indexed loads and stores, a call with pushes
; per byte of a 256-byte buffer, 16384 passes over the buffer.
        org 100h
        ld sp, 0F000h
        ld ix, data
        ld iy, data+16
        ld de, 16384
outer:  ld hl, buffer
        ld b, 0
loop:   ld a, (hl)
        add a, (ix+1)
        ld (hl), a
        inc hl
        push bc
        call work
        pop bc
        ld c, (iy+2)
        ld (ix+3), c
        djnz loop
        dec de
        ld a, d
        or e
        jr nz, outer
        halt
work:   push hl
        ld hl, counter
        inc (hl)
        ld a, (hl)
        ld (iy+4), a
        pop hl
        ret
data:   ds 32
counter: db 0
buffer: ds 256
