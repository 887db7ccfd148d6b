; Says it waits, counts for a while without system calls, then prints
; FINISHED (a console call).
        org 100h
        ld c,9
        ld de,waiting
        call 5
        ld h,16
outmost:
        ld d,0
outer:  ld bc,0
inner:  dec bc
        ld a,b
        or c
        jp nz,inner
        dec d
        jp nz,outer
        dec h
        jp nz,outmost
        ld c,9
        ld de,finished
        call 5
        ret
waiting:
        db 'WAITING',13,10,'$'
finished:
        db 'FINISHED',13,10,'$'
