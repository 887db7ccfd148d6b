; Record benchmark, in the 8080 subset. The first letter of the command
; tail picks the work on RECS.DAT:
;   W  makes it and writes 32,768 records (4 MiB) sequentially
;   R  reads it back sequentially, checks each record's number, expects
;      the end of the file right after the last one
;   X  reads 32,768 records at random (function 33): each record once, in
;      the order of x = 5x + 1 (mod 32,768)
;   Y  writes 8,192 records at random (function 34), each with its number
;   N  only opens and closes it (the base line of the others)
; Each record holds its number in its first two bytes, so the file stays
; the same through Y. Prints OK, or the letter of the step that failed.
        org     100h
bdos    equ     5
count   equ     8000h           ; records in the file
writes  equ     2000h           ; random writes

        ld      a,(5Dh)         ; the first name's first letter
        ld      (mode),a
        ld      de,buf
        ld      c,26            ; the records go to buf
        call    bdos
        ld      a,(mode)
        cp      'W'
        jp      z,seqw
        ld      de,fcb
        ld      c,15            ; open
        call    bdos
        ld      b,'O'
        or      a
        jp      nz,fail
        ld      a,(mode)
        cp      'R'
        jp      z,seqr
        cp      'X'
        jp      z,rndr
        cp      'Y'
        jp      z,rndw
        jp      done

seqw:   ld      de,fcb
        ld      c,22            ; make
        call    bdos
        ld      b,'M'
        or      a
        jp      nz,fail
        ld      hl,0
seqw1:  ld      (buf),hl
        push    hl
        ld      de,fcb
        ld      c,21            ; write sequential
        call    bdos
        pop     hl
        ld      b,'W'
        or      a
        jp      nz,fail
        inc     hl
        ld      a,h
        cp      high count
        jp      nz,seqw1
        jp      done

seqr:   ld      hl,0
seqr1:  push    hl
        ld      de,fcb
        ld      c,20            ; read sequential
        call    bdos
        pop     hl
        cp      1
        jp      z,seqr2
        ld      b,'R'
        or      a
        jp      nz,fail
        call    check
        inc     hl
        jp      seqr1
seqr2:  ld      b,'E'           ; the end right after the last record
        ld      a,l
        or      a
        jp      nz,fail
        ld      a,h
        cp      high count
        jp      nz,fail
        jp      done

rndr:   ld      hl,count
rndr1:  push    hl
        call    random
        ld      c,33            ; read random
        call    bdos
        ld      b,'R'
        or      a
        jp      nz,fail
        ld      hl,(fcb+33)
        call    check
        pop     hl
        dec     hl
        ld      a,h
        or      l
        jp      nz,rndr1
        jp      done

rndw:   ld      hl,writes
rndw1:  push    hl
        call    random
        ld      hl,(fcb+33)
        ld      (buf),hl
        ld      c,34            ; write random
        call    bdos
        ld      b,'W'
        or      a
        jp      nz,fail
        pop     hl
        dec     hl
        ld      a,h
        or      l
        jp      nz,rndw1

done:   ld      de,fcb
        ld      c,16            ; close
        call    bdos
        ld      b,'C'
        or      a
        jp      nz,fail
        ld      de,ok
        ld      c,9
        call    bdos
        jp      0

; The next record of x = 5x + 1 into R0 and R1 (R2 stays 0); DE = fcb.
random: ld      hl,(seed)
        ld      d,h
        ld      e,l
        add     hl,hl
        add     hl,hl
        add     hl,de
        inc     hl
        ld      a,h
        and     7Fh
        ld      h,a
        ld      (seed),hl
        ld      (fcb+33),hl
        ld      de,fcb
        ret

; The record in buf has the number HL; B = 'D' and out when not.
check:  ld      a,(buf)
        cp      l
        jp      nz,check1
        ld      a,(buf+1)
        cp      h
        ret     z
check1: ld      b,'D'
        ; falls through

fail:   ld      e,b
        ld      c,2
        call    bdos
        jp      0

ok:     db      'OK$'
mode:   db      0
seed:   dw      0
fcb:    db      0,'RECS    DAT'
        ds      24
buf:    ds      128
