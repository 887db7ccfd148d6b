; (b) Memory-heavy mix without index registers, in the 8080 subset (runs
; on both cores): direct loads and stores instead of the indexed ones.
        org 100h
        ld sp, 0F000h
        ld de, 16384
outer:  ld hl, buffer
        ld b, 0
loop:   ld a, (data+1)
        add a, (hl)
        ld (hl), a
        inc hl
        push bc
        call work
        pop bc
        ld a, (data+18)
        ld (data+3), a
        dec b
        jp nz, loop
        dec de
        ld a, d
        or e
        jp nz, outer
        halt
work:   push hl
        ld hl, counter
        inc (hl)
        ld a, (hl)
        ld (data+20), a
        pop hl
        ret
data:   ds 32
counter: db 0
buffer: ds 256
