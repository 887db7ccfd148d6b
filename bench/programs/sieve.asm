; CPU-bound stand-in for ZEXDOC: the sieve of Eratosthenes over 8190 odd
; numbers, 400 times.
SIZE    equ 8190
FLAGS   equ 1000h
LIMIT   equ FLAGS + SIZE
        org 100h
        ld sp, 0F000h
        ld a, 200
        ld (reps), a
        ld a, 2
        ld (reps+1), a
again:  ld hl, FLAGS
        ld de, FLAGS + 1
        ld bc, SIZE - 1
        ld (hl), 1
        ldir
        ld ix, 0
        ld hl, FLAGS
        ld bc, 0
scan:   ld a, (hl)
        or a
        jr z, next
        push hl
        ld h, b
        ld l, c
        add hl, hl
        inc hl
        inc hl
        inc hl
        ex de, hl
        pop hl
        push hl
        add hl, de
mark:   ld a, h
        cp HIGH LIMIT
        jr c, clear
        jr nz, marked
        ld a, l
        cp LOW LIMIT
        jr nc, marked
clear:  ld (hl), 0
        add hl, de
        jr mark
marked: pop hl
        inc ix
next:   inc hl
        inc bc
        ld a, b
        cp HIGH SIZE
        jr nz, scan
        ld a, c
        cp LOW SIZE
        jr nz, scan
        ld a, (reps)
        dec a
        ld (reps), a
        jr nz, again
        ld a, 200
        ld (reps), a
        ld a, (reps+1)
        dec a
        ld (reps+1), a
        jr nz, again
        halt
reps:   db 0, 0
