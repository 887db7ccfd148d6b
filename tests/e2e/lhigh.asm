; Writes the byte E1h between angle brackets, once through BDOS function 9
; and once through function 2.
        org 100h
        ld c,9
        ld de,message
        call 5
        ld e,0e1h
        ld c,2
        call 5
        ret
message:
        db '<',0e1h,'>$'
