; Works on files of the current drive as a program would: writes ONE.DAT
; (20 records, record n all bytes n), opens it again and extends it with
; random writes to 40 records; writes TWO.DAT (300 records, three extents,
; record n all bytes n xor 5Ah) and renames it to BIG.DAT; writes TMP.DAT
; and deletes it. Prints OK, or the failing step's letter.
        org     100h
bdos    equ     5
dma     equ     80h

        ld      de,one
        call    clearfcb
        ld      c,22            ; make ONE.DAT
        call    bdos
        ld      b,'M'
        inc     a
        jp      z,fail
        xor     a
        ld      (count),a
w1:     ld      a,(count)
        call    fill
        ld      de,one
        ld      c,21            ; write sequential
        call    bdos
        ld      b,'W'
        or      a
        jp      nz,fail
        ld      a,(count)
        inc     a
        ld      (count),a
        cp      20
        jp      nz,w1
        ld      de,one
        call    close

        ld      de,one          ; open again, extend at the end
        call    clearfcb
        ld      c,15
        call    bdos
        ld      b,'O'
        inc     a
        jp      z,fail
        ld      de,one
        ld      c,35            ; compute file size: R0 = 20
        call    bdos
w2:     ld      a,(one+33)
        call    fill
        ld      de,one
        ld      c,34            ; write random
        call    bdos
        ld      b,'R'
        or      a
        jp      nz,fail
        ld      a,(one+33)
        inc     a
        ld      (one+33),a
        cp      40
        jp      nz,w2
        ld      de,one
        call    close

        ld      de,two
        call    clearfcb
        ld      c,22            ; make TWO.DAT
        call    bdos
        ld      b,'N'
        inc     a
        jp      z,fail
        ld      hl,0
w3:     push    hl
        ld      a,l
        xor     5Ah
        call    fill
        ld      de,two
        ld      c,21
        call    bdos
        pop     hl
        ld      b,'V'
        or      a
        jp      nz,fail
        inc     hl
        ld      a,h
        cp      1
        jp      nz,w3
        ld      a,l
        cp      2Ch             ; 300 = 012Ch
        jp      nz,w3
        ld      de,two
        call    close

        ld      de,ren          ; rename TWO.DAT to BIG.DAT
        ld      c,23
        call    bdos
        ld      b,'E'
        or      a
        jp      nz,fail

        ld      de,tmp
        call    clearfcb
        ld      c,22            ; make TMP.DAT, write 5 records, delete it
        call    bdos
        ld      b,'T'
        inc     a
        jp      z,fail
        ld      a,5
        ld      (count),a
w4:     ld      de,tmp
        ld      c,21
        call    bdos
        ld      b,'U'
        or      a
        jp      nz,fail
        ld      a,(count)
        dec     a
        ld      (count),a
        jp      nz,w4
        ld      de,tmp
        call    close
        ld      de,tmp
        ld      c,19            ; delete
        call    bdos
        ld      b,'D'
        or      a
        jp      nz,fail

        ld      de,ok
        ld      c,9
        call    bdos
        jp      0

; Closes the FCB at DE; fails with C.
close:  ld      c,16
        call    bdos
        ld      b,'C'
        or      a
        ret     z
fail:   ld      e,b
        ld      c,2
        call    bdos
        jp      0

; The DMA buffer all bytes A.
fill:   ld      hl,dma
        ld      b,128
fill1:  ld      (hl),a
        inc     hl
        dec     b
        jp      nz,fill1
        ret

; Bytes 12-35 of the FCB at DE set to 0 (DE kept).
clearfcb:
        ld      hl,12
        add     hl,de
        ld      b,24
        xor     a
clear1: ld      (hl),a
        inc     hl
        dec     b
        jp      nz,clear1
        ret

count:  db      0
ok:     db      'OK$'
one:    db      0,'ONE     DAT'
        ds      24
two:    db      0,'TWO     DAT'
        ds      24
tmp:    db      0,'TMP     DAT'
        ds      24
ren:    db      0,'TWO     DAT',0,0,0,0
        db      0,'BIG     DAT',0,0,0,0
        ds      4
