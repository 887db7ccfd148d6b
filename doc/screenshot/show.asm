; SHOW: a small full-screen program of our own, for the README's picture.
; It writes ADM-3A screen codes (run it with CPM_TERMINAL=ADM3A): a title
; bar in reverse video, a frame, the CP/M version (BDOS function 12), the
; files of the current drive in four columns (BDOS functions 17 and 18);
; then it waits for a key (BIOS CONIN), clears the screen and ends.
        org     100h
bdos    equ     5
esc     equ     1bh
top     equ     2               ; the frame's first and last rows
bottom  equ     20
first   equ     7               ; the first row of file names
most    equ     52              ; 13 rows of four names fit in the frame

        ld      hl,clear
        call    puts
        ld      de,0000h        ; the title bar
        call    at
        ld      hl,title
        call    puts
        ld      d,top           ; the frame
        call    edge
        ld      d,bottom
        call    edge
        ld      d,top+1
side:   ld      e,2
        call    at
        ld      a,'|'
        call    putc
        ld      e,77
        call    at
        ld      a,'|'
        call    putc
        inc     d
        ld      a,d
        cp      bottom
        jp      nz,side

        ld      de,4*256+6      ; the heading and the version
        call    at
        ld      hl,heading
        call    puts
        ld      de,4*256+58
        call    at
        ld      hl,version
        call    puts
        ld      c,12
        call    bdos
        push    af
        rrca
        rrca
        rrca
        rrca
        call    digit
        ld      a,'.'
        call    putc
        pop     af
        call    digit

        ld      de,fcb          ; the files
        ld      c,17
        call    bdos
next:   cp      0ffh
        jp      z,listed
        add     a,a             ; the entry: 80h + 32 x A
        add     a,a
        add     a,a
        add     a,a
        add     a,a
        add     a,80h
        ld      l,a
        ld      h,0
        push    hl
        ld      a,(count)       ; row first + count / 4
        ld      b,a
        rrca
        rrca
        and     3fh
        add     a,first
        ld      d,a
        ld      a,b             ; column 6 + 18 x (count mod 4)
        and     3
        add     a,a
        ld      b,a
        add     a,a
        add     a,a
        add     a,a
        add     a,b
        add     a,6
        ld      e,a
        call    at
        pop     hl
        inc     hl              ; past the user number
        ld      b,8
        call    chars
        ld      a,'.'
        call    putc
        ld      b,3
        call    chars
        ld      a,(count)
        inc     a
        ld      (count),a
        cp      most
        jp      z,listed
        ld      c,18
        call    bdos
        jp      next

listed: ld      de,256*(bottom+2)+6
        call    at
        ld      a,(count)
        call    decimal
        ld      hl,footer
        call    puts
        call    0ff09h          ; a key, not echoed
        ld      hl,clear
        call    puts
        ld      c,0
        jp      bdos

; Row D: '+', 74 times '-', '+' from column 2.
edge:   ld      e,2
        call    at
        ld      a,'+'
        call    putc
        ld      b,74
dash:   ld      a,'-'
        call    putc
        dec     b
        jp      nz,dash
        ld      a,'+'
        jp      putc

; B characters from HL without their attribute bits, blanks left out.
chars:  ld      a,(hl)
        and     7fh
        cp      ' '
        call    nz,putc
        inc     hl
        dec     b
        jp      nz,chars
        ret

; The cursor to row D, column E: ESC = row+32 column+32.
at:     ld      a,esc
        call    putc
        ld      a,'='
        call    putc
        ld      a,d
        add     a,32
        call    putc
        ld      a,e
        add     a,32
        jp      putc

; A in decimal (0-255), without leading zeros.
decimal:
        ld      b,100
        call    place
        ld      b,10
        call    place
        add     a,'0'
        jp      putc
place:  ld      c,'0'-1
more:   inc     c
        sub     b
        jp      nc,more
        add     a,b
        push    af
        ld      a,c
        cp      '0'
        jp      nz,show
        ld      a,(shown)
        or      a
        jp      z,quiet
show:   ld      (shown),a
        ld      a,c
        call    putc
quiet:  pop     af
        ret

; The low four bits of A as a digit.
digit:  and     0fh
        add     a,'0'
        jp      putc

; The zero-ended text at HL.
puts:   ld      a,(hl)
        or      a
        ret     z
        call    putc
        inc     hl
        jp      puts

; A through function 2; every register kept.
putc:   push    hl
        push    de
        push    bc
        push    af
        ld      e,a
        ld      c,2
        call    bdos
        pop     af
        pop     bc
        pop     de
        pop     hl
        ret

count:  db      0
shown:  db      0
clear:  db      1ah,0
title:  db      esc,'B0'
        db      ' SHOW                  a full-screen CP/M program'
        db      '            written for ADM-3A '
        db      esc,'C0',0
heading:
        db      'Files on this drive (BDOS search calls)',0
version:
        db      'BDOS version ',0
footer: db      ' files.   ESC = row column: ADM-3A cursor addressing.  A key ends SHOW.',0
fcb:    db      0,'???????????',0,0,0,0
        ds      20
