; BDOS results register by register and the file position after random
; access. Each probe calls the BDOS with A = 5Ah, B = 77h, HL = 9999h and
; appends A, B, H, L to the table at 3000h; each mark appends CR, EX, S2 of
; the FCB and the first byte of the record buffer. The test reads the table.
        org     100h
bdos    equ     5
table   equ     3000h
buffer  equ     80h

        ld      hl,table
        ld      (ptr),hl
        ld      a,95h
        ld      (3),a           ; the IOBYTE
        ld      c,12            ; version
        call    probe
        ld      c,7             ; get IOBYTE
        call    probe
        ld      c,32            ; get user code
        ld      e,0FFh
        call    probe
        ld      c,31            ; disk parameter block address
        call    probe
        ld      c,37            ; reset drive: nothing changes
        call    probe
        ld      c,38
        call    probe
        ld      c,39
        call    probe
        ld      c,41
        call    probe
        ld      c,0FFh
        call    probe
        ld      de,fcb
        ld      c,22            ; make
        call    probe
        ld      a,'R'           ; zero-filled write of record 3
        ld      hl,3
        ld      c,40
        call    random
        call    mark
        ld      a,'1'           ; record 1 into the zeros
        ld      hl,1
        ld      c,34
        call    random
        call    mark
        ld      a,'S'           ; sequential: record 1 again
        call    fillbuf
        ld      de,fcb
        ld      c,21
        call    probe
        call    mark
        ld      a,0EEh          ; read record 1 at random
        ld      hl,1
        ld      c,33
        call    random
        call    mark
        ld      b,4             ; then sequentially: 1 again, 2, 3, end
seq:    push    bc
        ld      a,0EEh
        call    fillbuf
        ld      de,fcb
        ld      c,20
        call    probe
        call    mark
        pop     bc
        dec     b
        jp      nz,seq
        ld      a,1             ; R2 = 1: past the 8 MiB end
        ld      (fcb+35),a
        ld      de,fcb
        ld      c,33
        call    probe
        ld      de,fcb
        ld      c,34
        call    probe
        ld      de,fcb
        ld      c,40
        call    probe
        call    mark
        ld      de,fcb
        ld      c,35            ; compute file size
        call    probe
        ld      hl,(ptr)        ; R0, R1, R2
        ld      a,(fcb+33)
        ld      (hl),a
        inc     hl
        ld      a,(fcb+34)
        ld      (hl),a
        inc     hl
        ld      a,(fcb+35)
        ld      (hl),a
        inc     hl
        ld      (ptr),hl
        ld      de,fcb
        ld      c,16            ; close
        call    probe
        ld      de,fcb
        ld      c,16            ; and once more: no longer open
        call    probe
        jp      0

; Record HL at random with function C, the buffer filled with A first.
random: ld      (fcb+33),hl
        push    bc
        call    fillbuf
        pop     bc
        ld      de,fcb
        jp      probe

fillbuf: ld     hl,buffer
        ld      b,128
fill1:  ld      (hl),a
        inc     hl
        dec     b
        jp      nz,fill1
        ret

; BDOS function C with DE; A, B, H, L afterwards into the table.
probe:  ld      b,77h
        ld      hl,9999h
        ld      a,5Ah
        call    bdos
        push    hl
        ld      hl,(ptr)
        ld      (hl),a
        inc     hl
        ld      (hl),b
        inc     hl
        pop     de
        ld      (hl),d
        inc     hl
        ld      (hl),e
        inc     hl
        ld      (ptr),hl
        ret

mark:   ld      hl,(ptr)
        ld      a,(fcb+32)
        ld      (hl),a
        inc     hl
        ld      a,(fcb+12)
        ld      (hl),a
        inc     hl
        ld      a,(fcb+14)
        ld      (hl),a
        inc     hl
        ld      a,(buffer)
        ld      (hl),a
        inc     hl
        ld      (ptr),hl
        ret

ptr:    dw      0
fcb:    db      0,'PROBE   DAT'
        ds      24
