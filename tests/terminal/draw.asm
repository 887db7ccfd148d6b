; Draws the same picture with the codes of one terminal type, chosen by the
; first letter of the command tail: A ADM-3A (with its Kaypro/TeleVideo
; additions), V VT52 (with the H19 additions), anything else ANSI. Bytes go
; one by one through function 2, so every sequence is cut across calls;
; one piece goes through function 9 and ends inside a sequence. Then waits
; for a key (function 6) and ends.
        org     100h
bdos    equ     5

        ld      hl,81h          ; first non-blank of the tail
skip:   ld      a,(hl)
        inc     hl
        cp      ' '
        jp      z,skip
        ld      hl,ansi
        cp      'A'
        jp      nz,notadm
        ld      hl,adm3a
notadm: cp      'V'
        jp      nz,pick
        ld      hl,vt52
pick:   ld      e,(hl)          ; the table: first part, the function 9 piece, the rest
        inc     hl
        ld      d,(hl)
        inc     hl
        push    hl
        ex      de,hl
        call    print
        pop     hl
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        inc     hl
        push    hl
        ld      c,9
        call    bdos
        pop     hl
        ld      e,(hl)
        inc     hl
        ld      d,(hl)
        ex      de,hl
        call    print
wait:   ld      e,0ffh
        ld      c,6
        call    bdos
        or      a
        jp      z,wait
        ret

; Writes the zero-ended bytes at HL through function 2.
print:  ld      a,(hl)
        or      a
        ret     z
        push    hl
        ld      e,a
        ld      c,2
        call    bdos
        pop     hl
        inc     hl
        jp      print

adm3a:  dw      a1,a2,a3
vt52:   dw      v1,v2,v3
ansi:   dw      n1,n2,n3

; clear; HELLO at 2,10; LINE5 at 5,0 with its tail cleared; REV in reverse
; at 7,0; ANS in reverse at 13,0 by ANSI codes, which the other two do not
; know and pass on as they are; ABOVE 10,0, BELOW 11,0, a line inserted at 11 with NEW; X20, X21
; at 20 and 21, line 20 deleted; GONE at 22,5 cleared to the end of the
; screen; L1 and L2 written from line 23 with CR LF (one line scrolls); up,
; right, right, left.
a1:     db      1ah,1bh,'=',34,42,'HELLO'
        db      1bh,'=',37,32,'LINE5 XXXXXX',1bh,'=',37,37,1bh,'T'
        db      1bh,'=',39,32,1bh,'B0REV',1bh,'C0'
        db      1bh,'=',45,32,1bh,'[7mANS',1bh,'[m'
        db      1bh,'=',42,32,'ABOVE',1bh,'=',43,32,'BELOW',1bh,'=',43,32,1bh,'E','NEW'
        db      1bh,'=',52,32,'X20',1bh,'=',53,32,'X21',1bh,'=',52,32,1bh,'R'
        db      1bh,'=',54,37,'GONE',1bh,0
a2:     db      '=',54,37,'$'
a3:     db      1bh,'Y'
        db      1bh,'=',55,32,'L1',13,10,'L2',0bh,0ch,0ch,8,0

v1:     db      1bh,'E',1bh,'Y',34,42,'HELLO'
        db      1bh,'Y',37,32,'LINE5 XXXXXX',1bh,'Y',37,37,1bh,'K'
        db      1bh,'Y',39,32,1bh,'pREV',1bh,'q'
        db      1bh,'Y',45,32,1bh,'[7mANS',1bh,'[m'
        db      1bh,'Y',42,32,'ABOVE',1bh,'Y',43,32,'BELOW',1bh,'Y',43,32,1bh,'L','NEW'
        db      1bh,'Y',52,32,'X20',1bh,'Y',53,32,'X21',1bh,'Y',52,32,1bh,'M'
        db      1bh,'Y',54,37,'GONE',1bh,'Y',0
v2:     db      54,37,'$'
v3:     db      1bh,'J'
        db      1bh,'Y',55,32,'L1',13,10,'L2',1bh,'A',1bh,'C',1bh,'C',1bh,'D',0

n1:     db      1bh,'[1;24r',1bh,'[H',1bh,'[2J',1bh,'[3;11HHELLO'
        db      1bh,'[6;1HLINE5 XXXXXX',1bh,'[6;6H',1bh,'[K'
        db      1bh,'[8;1H',1bh,'[7mREV',1bh,'[m'
        db      1bh,'[14;1H',1bh,'[7mANS',1bh,'[m'
        db      1bh,'[11;1HABOVE',1bh,'[12;1HBELOW',1bh,'[12;1H',1bh,'[LNEW'
        db      1bh,'[21;1HX20',1bh,'[22;1HX21',1bh,'[21;1H',1bh,'[M'
        db      1bh,'[23;6HGONE',1bh,'[23',0
n2:     db      ';6H$'
n3:     db      1bh,'[J'
        db      1bh,'[24;1HL1',13,10,'L2',1bh,'[A',1bh,'[C',1bh,'[C',1bh,'[D',0
