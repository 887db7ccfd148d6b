; Where a program's records must be on the host file: SEEN.DAT is written
; in steps, and after each the program waits for a key, so that the test
; can look at the host file and run a second emulator on it meanwhile.
; Each record is filled with one letter. Prints, as two hex digits and a
; blank each (A of a call, or a byte):
;   1>  after 21 21 21 (A B C) and 40 at record 5 (F, zeros before it);
;       the file is not closed
;   then: search 17 (A, RC, EX, S2 of the entry), 35 (A, R0 R1 R2), 36 (R0
;   R1 R2), a second FCB of the name: open (A), sequential reads to the end
;   (each record's first byte, then A of the read past the end); 34 of G
;   at record 6 through the first FCB (A), a read through the second (A,
;   first byte); close of the first (A)
;   2>  after that close
;   then: open (A), 34 of H at record 7 (A)
;   3>  the file is left open; a key ends the program through 0000h
; RECSEEN S instead shows what another emulator sees of SEEN.DAT: search
; (A, RC, EX, S2), 35 (A, R0 R1 R2), open (A) and when it opened the first
; byte of each record and A of the read past the end.
        org     100h
bdos    equ     5
buffer  equ     80h

        ld      a,(5Dh)
        cp      'S'
        jp      z,other
        ld      de,fcb
        ld      c,22            ; make
        call    bdos
        ld      a,'A'
        call    seqw
        ld      a,'B'
        call    seqw
        ld      a,'C'
        call    seqw
        ld      a,'F'
        ld      b,5
        ld      c,40            ; write random with zero fill
        call    rndw
        call    hex
        ld      a,'1'
        call    stop

        call    look
        ld      de,fcb
        ld      c,36            ; set random record
        call    bdos
        ld      de,fcb
        call    rnum
        ld      de,fcb2
        ld      c,15            ; the second FCB opens the same file
        call    bdos
        call    hex
        ld      de,fcb2
        call    reads
        ld      a,'G'
        ld      b,6
        ld      c,34            ; write random
        call    rndw
        call    hex
        ld      de,fcb2
        ld      c,20            ; the second FCB reads on after its end
        call    bdos
        call    hex
        ld      a,(buffer)
        call    hex
        ld      de,fcb
        ld      c,16            ; close
        call    bdos
        call    hex
        ld      a,'2'
        call    stop

        xor     a
        ld      (fcb+12),a
        ld      de,fcb
        ld      c,15            ; open again
        call    bdos
        call    hex
        ld      a,'H'
        ld      b,7
        ld      c,34
        call    rndw
        call    hex
        ld      a,'3'
        call    stop
        jp      0

; What a second emulator sees.
other:  ld      de,fcb
        call    look
        ld      de,fcb
        ld      c,15
        call    bdos
        push    af
        call    hex
        pop     af
        or      a
        jp      nz,0
        ld      de,fcb
        call    reads
        jp      0

; Search (A, RC, EX, S2 of the entry) and file size (A, R0 R1 R2) of the
; FCB's name.
look:   ld      de,fcb
        ld      c,17            ; search for first
        call    bdos
        call    hex
        ld      a,(buffer+15)
        call    hex
        ld      a,(buffer+12)
        call    hex
        ld      a,(buffer+14)
        call    hex
        ld      de,fcb
        ld      c,35            ; compute file size
        call    bdos
        call    hex
        ld      de,fcb
        ; falls through

; R0 R1 R2 of the FCB at DE.
rnum:   ld      hl,33
        add     hl,de
        ld      b,3
rnum1:  ld      a,(hl)
        push    hl
        push    bc
        call    hex
        pop     bc
        pop     hl
        inc     hl
        dec     b
        jp      nz,rnum1
        ret

; Sequential reads through the FCB at DE to the end: each record's first
; byte, then A of the read that failed.
reads:  push    de
        ld      c,20
        call    bdos
        pop     de
        or      a
        jp      nz,hex
        push    de
        ld      a,(buffer)
        call    hex
        pop     de
        jp      reads

; A record of the letter in A written sequentially.
seqw:   call    letter
        ld      de,fcb
        ld      c,21
        jp      bdos

; A record of the letter in A written at record B by function C (34, 40).
rndw:   push    bc
        call    letter
        pop     bc
        ld      a,b
        ld      (fcb+33),a
        xor     a
        ld      (fcb+34),a
        ld      (fcb+35),a
        ld      de,fcb
        jp      bdos

letter: ld      hl,buffer
        ld      b,128
letter1:
        ld      (hl),a
        inc     hl
        dec     b
        jp      nz,letter1
        ret

; Shows the digit in A and '>' and waits for a key.
stop:   ld      e,a
        ld      c,2
        call    bdos
        ld      e,'>'
        ld      c,2
        call    bdos
        ld      c,1             ; console input
        jp      bdos

; A as two hex digits and a blank, through function 2.
hex:    push    af
        rrca
        rrca
        rrca
        rrca
        call    digit
        pop     af
        call    digit
        ld      e,' '
        ld      c,2
        jp      bdos
digit:  and     0Fh
        cp      10
        jp      c,digit1
        add     a,7
digit1: add     a,'0'
        ld      e,a
        ld      c,2
        jp      bdos

fcb:    db      0,'SEEN    DAT'
        ds      24
fcb2:   db      0,'SEEN    DAT'
        ds      24
