; Candleflame: a candle burning in mode 13h, the Gazette's own small effect.
; The flame is a fire field of 320 x 100 cells: the wick row is fed with
; random heat, each cell above takes the average of the four below it less
; a little, and the field is shown over the candle at every retrace. Any
; key puts the candle out.
        org 100h

W       equ 320
H       equ 100                 ; rows of the fire field
TOP     equ 40                  ; screen row of the field's first row
WICK_X  equ 148                 ; the heat is fed between WICK_X and WICK_X + 24
WICK_W  equ 24

start:  mov ax, cs
        add ax, 1000h           ; the field: 64 KB past the code
        mov [field], ax
        cmp ax, [2]             ; below the top of our memory?
        jae quit
        mov es, ax
        xor di, di
        mov cx, W * (H + 2) / 2
        xor ax, ax
        rep stosw

        ; Cooling across the field: slow at the wick's centre line, fast
        ; away from it, which draws the flame to a point.
        mov di, cool
        xor bx, bx
mkcool: mov ax, bx
        sub ax, WICK_X + WICK_W / 2
        jns .abs
        neg ax
.abs:   shr ax, 2
        inc ax
        cmp ax, 255
        jbe .put
        mov ax, 255
.put:   mov [di], al
        inc di
        inc bx
        cmp bx, W
        jb mkcool

        mov ax, 0013h
        int 10h

        ; Palette: 0-63 black to red, 64-127 red to yellow, 128-191 yellow
        ; to white, 192-199 the candle's wax, 200 the wick.
        mov dx, 3C8h
        xor al, al
        out dx, al
        inc dx
        xor cx, cx
pal1:   mov al, cl              ; red rises
        out dx, al
        xor al, al
        out dx, al
        out dx, al
        inc cx
        cmp cx, 64
        jb pal1
        xor cx, cx
pal2:   mov al, 63
        out dx, al
        mov al, cl              ; green rises
        out dx, al
        xor al, al
        out dx, al
        inc cx
        cmp cx, 64
        jb pal2
        xor cx, cx
pal3:   mov al, 63
        out dx, al
        out dx, al
        mov al, cl              ; blue rises
        out dx, al
        inc cx
        cmp cx, 64
        jb pal3
        xor cx, cx
pal4:   mov al, 48              ; wax, lit from the left
        sub al, cl
        sub al, cl
        out dx, al
        sub al, 4
        out dx, al
        sub al, 12
        out dx, al
        inc cx
        cmp cx, 8
        jb pal4
        mov al, 8               ; the wick
        out dx, al
        out dx, al
        out dx, al

        ; The candle: a column of wax under the field, shaded across.
        push word 0A000h
        pop es
        mov di, (TOP + H) * W + WICK_X - 16
        mov bx, 200 - TOP - H   ; rows down to the bottom
wax:    push di
        mov cx, WICK_W + 32
        xor dx, dx
waxrow: mov ax, dx
        shr ax, 3
        add al, 192
        stosb
        inc dx
        loop waxrow
        pop di
        add di, W
        dec bx
        jnz wax
        mov di, (TOP + H - 1) * W + WICK_X + WICK_W / 2 - 1
        mov al, 200
        stosb
        stosb

frame:  mov ds, [cs:field]
        ; Feed the wick row (row H) with random heat.
        mov di, H * W + WICK_X
        mov cx, WICK_W
feed:   mov ax, [cs:seed]
        mov bx, 25173
        mul bx
        add ax, 13849
        mov [cs:seed], ax
        mov al, ah
        or al, 80h              ; hot: 128 to 255
        mov [di], al
        inc di
        loop feed
        ; Rise: rows 1 to H-1; row y takes the mean of (y+1, x-1), (y+1, x),
        ; (y+1, x+1) and (y+2, x), less the cooling of its column.
        mov si, W + 1
        mov cx, W * (H - 1) - 2
        mov bp, 1               ; the column of si
rise:   xor ax, ax
        xor bx, bx
        mov al, [si + W - 1]
        mov bl, [si + W]
        add ax, bx
        mov bl, [si + W + 1]
        add ax, bx
        mov bl, [si + 2 * W]
        add ax, bx
        shr ax, 2
        mov bl, [cs:cool + bp]
        sub ax, bx
        jnc .put
        xor ax, ax
.put:   mov [si], al
        inc si
        inc bp
        cmp bp, W
        jb .next
        xor bp, bp
.next:  loop rise
        ; Wait for the retrace, then show rows 1..H-1 of the field, heat
        ; 0-255 as palette 0-191.
        mov dx, 3DAh
.vr1:   in al, dx
        test al, 8
        jnz .vr1
.vr2:   in al, dx
        test al, 8
        jz .vr2
        push word 0A000h
        pop es
        mov si, W
        mov di, TOP * W
        mov cx, W * (H - 1)
show:   lodsb
        mov ah, al
        shr ah, 2
        sub al, ah              ; x * 3 / 4
        stosb
        loop show
        push cs
        pop ds
        mov ah, 01h             ; a key?
        int 16h
        jz frame
        xor ah, ah
        int 16h
        mov ax, 0003h
        int 10h
quit:   mov ax, 4C00h
        int 21h

field:  dw 0
seed:   dw 1996
cool:   times W db 0
