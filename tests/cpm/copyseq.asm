; Copies SRC.DAT to DST.DAT record by record with sequential read and
; write, then closes both. Prints OK, or the failing step's letter.
        org     100h
bdos    equ     5

        ld      de,src
        ld      c,15            ; open
        call    bdos
        ld      b,'O'
        or      a
        jp      nz,fail
        ld      de,dst
        ld      c,22            ; make
        call    bdos
        ld      b,'M'
        or      a
        jp      nz,fail
copy:   ld      de,src
        ld      c,20            ; read sequential
        call    bdos
        cp      1
        jp      z,done
        ld      b,'R'
        or      a
        jp      nz,fail
        ld      de,dst
        ld      c,21            ; write sequential
        call    bdos
        ld      b,'W'
        or      a
        jp      nz,fail
        jp      copy
done:   ld      de,src
        ld      c,16            ; close
        call    bdos
        ld      b,'C'
        or      a
        jp      nz,fail
        ld      de,dst
        ld      c,16
        call    bdos
        or      a
        jp      nz,fail
        ld      de,ok
        ld      c,9
        call    bdos
        jp      0

fail:   ld      e,b
        ld      c,2
        call    bdos
        jp      0

ok:     db      'OK$'
src:    db      0,'SRC     DAT'
        ds      24
dst:    db      0,'DST     DAT'
        ds      24
