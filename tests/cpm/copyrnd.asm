; Copies SRC.DAT to DST.DAT with random read and write, last record first,
; the record count taken from compute file size. Prints OK, or the failing
; step's letter.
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
        ld      de,src
        ld      c,35            ; compute file size: records into R0-R2
        call    bdos
        ld      b,'S'
        or      a
        jp      nz,fail
copy:   ld      hl,(src+33)
        ld      a,h
        or      l
        jp      z,done
        dec     hl
        ld      (src+33),hl
        ld      (dst+33),hl
        ld      de,src
        ld      c,33            ; read random
        call    bdos
        ld      b,'R'
        or      a
        jp      nz,fail
        ld      de,dst
        ld      c,34            ; write random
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
