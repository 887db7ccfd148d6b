; Two emulators on one file. "SHARE A" makes SHARED.DAT, writes 4,000
; records of 'A', says "A WROTE", waits for a key with the file still open,
; then closes it ("A CLOSED"). "SHARE B" makes the same file and writes 100
; records of 'B' ("B WROTE"), or says "B REFUSED" when its make fails.
        org     100h
bdos    equ     5

        ld      a,(82h)         ; the letter after the blank of the tail
        ld      (letter),a
        ld      (refused),a
        ld      hl,buffer       ; a record of that letter
        ld      b,128
fill:   ld      (hl),a
        inc     hl
        dec     b
        jp      nz,fill
        ld      de,buffer
        ld      c,26            ; set DMA
        call    bdos
        ld      de,fcb
        ld      c,22            ; make
        call    bdos
        inc     a
        ld      de,refused
        jp      z,say
        ld      hl,4000
        ld      a,(letter)
        cp      'A'
        jp      z,write
        ld      hl,100
write:  push    hl
        ld      de,fcb
        ld      c,21            ; write sequential
        call    bdos
        pop     hl
        or      a
        ld      de,failed
        jp      nz,say
        dec     hl
        ld      a,h
        or      l
        jp      nz,write
        ld      a,(letter)
        ld      (wrote),a
        ld      de,wrote
        ld      c,9
        call    bdos
        ld      a,(letter)
        cp      'A'
        jp      nz,close
        ld      c,1             ; A holds the file until a key comes
        call    bdos
close:  ld      de,fcb
        ld      c,16            ; close
        call    bdos
        inc     a
        ld      de,failed
        jp      z,say
        ld      a,(letter)
        ld      (closed),a
        ld      de,closed
say:    ld      c,9
        call    bdos
        jp      0

letter: db      0
refused: db     'X REFUSED',13,10,'$'
failed: db      'FAILED',13,10,'$'
wrote:  db      'X WROTE',13,10,'$'
closed: db      'X CLOSED',13,10,'$'
fcb:    db      0,'SHARED  DAT'
        ds      24
buffer: ds      128
