; Polls the console status 100,000 times while counting, first with the
; count in memory, then in registers only (a timeout loop), and shows
; FERTIG. Its state changes between the polls, so it is never held up.
        org     100h
bdos    equ     5
const   equ     0ff06h

        ld      hl,0            ; count in memory: 100,000 = 186A0h
        ld      (count),hl
        xor     a
        ld      (count+2),a
memory: ld      hl,0            ; the same registers at every poll
        xor     a
        ld      c,11
        call    bdos
        ld      hl,(count)
        inc     hl
        ld      (count),hl
        ld      a,h
        or      l
        jp      nz,same
        ld      a,(count+2)
        inc     a
        ld      (count+2),a
same:   ld      a,(count+2)
        cp      1
        jp      nz,memory
        ld      a,h
        cp      86h
        jp      nz,memory
        ld      a,l
        cp      0a0h
        jp      nz,memory

        ld      de,0            ; count in DE and B: 100,000 again
        ld      b,0
regs:   call    const       ; changes A only
        inc     de
        ld      a,d
        or      e
        jp      nz,check
        inc     b
check:  ld      a,b
        cp      1
        jp      nz,regs
        ld      a,d
        cp      86h
        jp      nz,regs
        ld      a,e
        cp      0a0h
        jp      nz,regs

        ld      de,done
        ld      c,9
        jp      bdos

count:  ds      3
done:   db      'FERTIG$'
