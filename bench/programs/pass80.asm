; One pass of a compiler-like job, for the benchmark's short real work:
;   PASS80 IN.EXT OUT.EXT
; reads the first file record by record, turns lower-case letters into
; capitals, counts every byte value in a table of 256 words (the pass's
; symbol table), writes each record to the second file (made afresh), closes
; it and prints the sum of the table's counts times their values as four hex
; digits. Three passes in a row, each reading what the one before wrote, are
; the way a compiler's passes use the disk. 8080 instructions only.
bdos    equ     5
fcb1    equ     5Ch
fcb2    equ     6Ch
dma     equ     80h

        org     100h
        ld      sp,stack
        ; The second name moves to a record of its own: opening the first
        ; file uses the bytes of the default record where it lies.
        ld      hl,fcb2
        ld      de,outfcb
        ld      b,16
name:   ld      a,(hl)
        ld      (de),a
        inc     hl
        inc     de
        dec     b
        jp      nz,name
        ld      hl,table        ; the table starts empty
        ld      bc,512
clear:  ld      (hl),0
        inc     hl
        dec     bc
        ld      a,b
        or      c
        jp      nz,clear
        xor     a
        ld      (fcb1+32),a     ; CR of the input
        ld      (outfcb+32),a
        ld      de,fcb1
        ld      c,15            ; open
        call    bdos
        inc     a
        ld      b,'O'
        jp      z,fail
        ld      de,outfcb
        ld      c,19            ; delete an old output
        call    bdos
        ld      de,outfcb
        ld      c,22            ; make
        call    bdos
        inc     a
        ld      b,'M'
        jp      z,fail

record: ld      de,fcb1
        ld      c,20            ; read sequential
        call    bdos
        or      a
        jp      nz,ended
        ld      hl,dma
        ld      b,128
byte:   ld      a,(hl)
        cp      'a'
        jp      c,count
        cp      'z'+1
        jp      nc,count
        sub     20h
        ld      (hl),a
count:  push    hl
        ld      l,a
        ld      h,0
        add     hl,hl
        ld      de,table
        add     hl,de
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        inc     de
        ld      (hl),d
        dec     hl
        ld      (hl),e
        pop     hl
        inc     hl
        dec     b
        jp      nz,byte
        ld      de,outfcb
        ld      c,21            ; write sequential
        call    bdos
        or      a
        ld      b,'W'
        jp      nz,fail
        jp      record

ended:  ld      de,outfcb
        ld      c,16            ; close
        call    bdos
        inc     a
        ld      b,'C'
        jp      z,fail
        ; The sum of count times value over the table, modulo 10000h.
        ld      hl,0
        ld      (sum),hl
        ld      hl,table
        ld      c,0             ; the value
sumup:  ld      e,(hl)
        inc     hl
        ld      d,(hl)
        inc     hl
        push    hl
        ld      hl,(sum)
        ld      b,c
        inc     b
        jp      times
addone: add     hl,de
times:  dec     b
        jp      nz,addone
        ld      (sum),hl
        pop     hl
        inc     c
        jp      nz,sumup
        ld      hl,(sum)
        ld      a,h
        call    hex
        ld      a,l
        call    hex
        ld      de,crlf
        ld      c,9
        call    bdos
        jp      0

; A as two hex digits.
hex:    push    af
        rrca
        rrca
        rrca
        rrca
        call    digit
        pop     af
digit:  and     0Fh
        add     a,90h
        daa
        adc     a,40h
        daa
        push    hl
        ld      e,a
        ld      c,2
        call    bdos
        pop     hl
        ret

fail:   ld      e,b
        ld      c,2
        call    bdos
        ld      de,failed
        ld      c,9
        call    bdos
        jp      0

failed: db      ' FEHLER',13,10,'$'
crlf:   db      13,10,'$'
sum:    dw      0
outfcb: ds      36
table:  ds      512
        ds      64
stack:
