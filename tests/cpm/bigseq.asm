; Writes D000h records (6.5 MiB, past the 4 MiB an extent byte reaches) to
; BIG.DAT sequentially, each record marked with its number, then reads the
; file back sequentially, compares every record and expects the end of the
; file right after the last one. Prints OK, or the failing step's letter.
        org     100h
bdos    equ     5
count   equ     0D000h
buffer  equ     80h
expect  equ     400h

        ld      de,fcb
        ld      c,22            ; make
        call    bdos
        ld      b,'M'
        or      a
        jp      nz,fail
        ld      hl,0
        ld      (rec),hl
write:  ld      hl,buffer
        call    fill
        ld      de,fcb
        ld      c,21            ; write sequential
        call    bdos
        ld      b,'W'
        or      a
        jp      nz,fail
        call    next
        jp      nz,write
        ld      de,fcb
        ld      c,16            ; close
        call    bdos
        ld      b,'C'
        or      a
        jp      nz,fail
        xor     a               ; back to the first extent and record: open
        ld      (fcb+12),a      ; keeps EX and CR, as in CP/M
        ld      (fcb+32),a
        ld      de,fcb
        ld      c,15            ; open
        call    bdos
        ld      b,'O'
        or      a
        jp      nz,fail
        ld      hl,0
        ld      (rec),hl
read:   ld      de,fcb
        ld      c,20            ; read sequential
        call    bdos
        cp      1
        jp      z,ended
        ld      b,'R'
        or      a
        jp      nz,fail
        ld      hl,expect
        call    fill
        ld      hl,buffer
        ld      de,expect
        ld      c,128
        ld      b,'D'
comp:   ld      a,(de)
        cp      (hl)
        jp      nz,fail
        inc     hl
        inc     de
        dec     c
        jp      nz,comp
        call    next
        jp      read
ended:  ld      hl,(rec)        ; the end comes right after record CFFFh
        ld      b,'E'
        ld      a,l
        or      a
        jp      nz,fail
        ld      a,h
        cp      high count
        jp      nz,fail
        ld      de,fcb
        ld      c,16
        call    bdos
        ld      de,ok
        ld      c,9
        call    bdos
        jp      0

; The next record number; Z when it reaches count.
next:   ld      hl,(rec)
        inc     hl
        ld      (rec),hl
        ld      a,l
        or      a
        ret     nz
        ld      a,h
        cp      high count
        ret

; Record (rec) at HL: its number, low byte first, then 126 bytes counting
; up from the sum of the two.
fill:   ex      de,hl
        ld      hl,(rec)
        ld      a,l
        ld      (de),a
        inc     de
        ld      a,h
        ld      (de),a
        inc     de
        add     a,l
        ld      c,126
fill1:  ld      (de),a
        inc     de
        inc     a
        dec     c
        jp      nz,fill1
        ret

fail:   ld      e,b
        ld      c,2
        call    bdos
        jp      0

ok:     db      'OK$'
rec:    dw      0
fcb:    db      0,'BIG     DAT'
        ds      24
