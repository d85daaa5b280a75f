; ---------------------------------------------------------------------------
; Velmarune free boot ROM for the Oric Atmos ($C000-$FFFF, 16384 bytes)
;
; Started when no Oric ROM image is present. It sets up the VIA, the AY and
; the text screen, says which ROM file is missing, then echoes the keys typed
; on the matrix keyboard with a short key tone. Assemble with xa65
; (xa -o velmarune.rom bootrom.s, run in this directory).
;
; Note for xa65 - a colon ends a comment and starts a new statement, so the
; comments in these files never use one.
;
; Screen (text mode, $BB80, 40 columns x 28 rows, one byte per cell)
;   Every row   column 0 holds $1A (video mode attribute - text, 50 Hz),
;               column 1 an ink attribute (yellow on row 0, white elsewhere),
;               text starts at column 2.
;   Row 0       "Velmarune " and the program's version
;   Row 2       "No Oric ROM was found."
;   Row 3       "For the Atmos, put its ROM image in"
;   Row 4       "roms/basic11b.rom and start again."
;   Row 6       "This free boot ROM echoes the keys."
;   Rows 8-27   the typing area. Row 8 starts with the prompt "> " and the
;               cursor (the cell under it shown inverse, bit 7, blinking) at
;               column 4. RETURN starts a new prompt line, a full line wraps
;               to column 2 of the next row, and the typing area scrolls up
;               by one row when the cursor would leave row 27. DEL erases the
;               last typed character, never the prompt.
;
; Fixed addresses
;   $EB78   key wait - JSR here, returns with the key's ASCII code in A
;           (flags set from A). It loops through $EB78 while no key is down.
;   $EB88   where the key wait continues with the code in A; the emulator's
;           typed-text path also enters here (it sets A, writes 0 to $02DF
;           and moves the PC from $EB78 to $EB88, flags left as they were),
;           so both paths play the key tone and return the same way.
;   $0000   tick counter, 16 bits, low byte first, +1 every 10 ms (VIA T1).
;   $02DF   not used by this ROM (the typed-text path writes 0 there).
;
; Key codes returned - ASCII for the printable keys (letters upper case,
; lower case with SHIFT, shifted digits and signs as on a US keyboard),
; RETURN 13, DEL 127, ESC 27, cursor keys LEFT 8, RIGHT 9, DOWN 10, UP 11.
; CTRL with a letter gives its control code (1-26). SHIFT, CTRL and FUNCT
; alone give nothing. A key held for half a second repeats.
; ---------------------------------------------------------------------------

; VERSION_TEXT, the program's version as a quoted string, is defined by the build
; (xa -D) from project() in CMakeLists.txt.

; --- VIA 6522 at $0300 --------------------------------------------------------
; Port A carries the AY data bus (and the printer data). Port B - PB0-PB2
; select a keyboard row, PB3 is the key sense input, PB4 the printer strobe,
; PB6 the tape motor, PB7 the tape output. CA2 drives the AY's BC1 and CB2
; its BDIR, both through the PCR's manual output modes.
VIA_ORB   = $0300
VIA_ORA   = $0301
VIA_DDRB  = $0302
VIA_DDRA  = $0303
VIA_T1CL  = $0304       ; read acknowledges T1, write sets the latch low byte
VIA_T1CH  = $0305       ; write loads the counter from the latch and starts it
VIA_T1LL  = $0306
VIA_T1LH  = $0307
VIA_ACR   = $030B
VIA_PCR   = $030C
VIA_IFR   = $030D
VIA_IER   = $030E
VIA_ORA2  = $030F       ; port A without handshake

DDRB_OUT   = $F7        ; everything an output except PB3, the key sense
ORB_IDLE   = $10        ; strobe high (idle), tape motor off, PB7 low, row 0
KEY_SENSE  = $08        ; PB3
ROW_BITS   = $07        ; PB0-PB2
ACR_T1FREE = $40        ; T1 free-running, PB7 not driven by T1, SR off
T1_PERIOD  = 10000-2    ; free-running T1 runs latch + 2 cycles per period
IER_T1     = $C0        ; set the T1 enable bit
IFR_T1     = $40

; PCR values - CB2 (BDIR) in bits 7-5 and CA2 (BC1) in bits 3-1, each 110
; (manual low) or 111 (manual high); bits 4 and 0 (CB1, CA1 edge) stay 1.
PCR_IDLE   = $DD        ; BDIR=0 BC1=0 - AY bus inactive
PCR_LATCH  = $FF        ; BDIR=1 BC1=1 - AY latches a register number
PCR_WRITE  = $FD        ; BDIR=1 BC1=0 - AY takes the data into that register

; --- AY-3-8912 registers ------------------------------------------------------
AY_TONE_A_LO = 0
AY_TONE_A_HI = 1
AY_MIXER     = 7        ; bit 6 set makes I/O port A an output
AY_VOL_A     = 8
AY_PORT_A    = 14       ; drives the keyboard column select, 0 bit = selected

MIXER_QUIET  = $7F      ; port A output, all tone and noise channels off
MIXER_TONE_A = $7E      ; port A output, tone on channel A only
TONE_PERIOD  = $0080    ; about 490 Hz from the 1 MHz AY clock
TONE_VOLUME  = 10
TONE_TICKS   = 5        ; 50 ms

REPEAT_DELAY = 50       ; ticks a key is held before it repeats
REPEAT_RATE  = 6        ; ticks between repeats

; --- Screen -------------------------------------------------------------------
SCREEN     = $BB80
COLUMNS    = 40
CHARSET    = $B400      ; the ULA reads the pattern of code c at CHARSET + c*8
ATTR_MODE  = $1A        ; video mode attribute - text, 50 Hz
ATTR_WHITE = $07        ; ink attributes
ATTR_YELLOW = $03
TEXT_COL   = 2          ; first text column after the two attribute cells
INPUT_TOP  = 8          ; first row of the typing area
LAST_ROW   = 27
MAX_INPUT  = 200        ; characters kept per prompt line (fits the area)
BLINK_BIT  = $20        ; tick bit that blinks the cursor (320 ms phases)

; --- Zero page ----------------------------------------------------------------
ticks      = $00        ; 2 bytes, counted by the IRQ handler
tone_left  = $02        ; ticks until the key tone stops, 0 = silent
cur_row    = $03        ; cursor row 0-27
cur_col    = $04        ; cursor column 0-39
rowptr     = $05        ; 2 bytes, address of the cursor row
src        = $07        ; 2 bytes, copy source
dst        = $09        ; 2 bytes, copy destination
strp       = $0B        ; 2 bytes, text being printed
key_last   = $0D        ; matrix position + 1 of the key now held, 0 = none
key_rep    = $0E        ; tick (low byte) at which the held key repeats
inlen      = $0F        ; characters typed since the prompt
kbmat      = $10        ; 8 bytes, rows of the matrix, bit set = key down
kbprev     = $18        ; 8 bytes, the rows at the previous scan
kbnew      = $20        ; 8 bytes, keys gone down since the previous scan
shift_down = $28        ; non-zero while a SHIFT key is down
ctrl_down  = $29        ; non-zero while a CTRL key is down
key_code   = $2A        ; key being delivered
tmp        = $2B
colmask    = $2C        ; column select mask being tried
rowbits    = $2D        ; columns found down in the row being scanned
count      = $2E
msgidx     = $2F

        * = $C000

; --- Reset ----------------------------------------------------------------------
; The NMI (the reset button) also comes here - a full restart.
reset
        sei
        cld
        ldx #$FF
        txs
        jsr via_init
        lda #0                  ; clear zero page, the stack page and page 2
        tax
clear_low
        sta $00,x
        sta $0100,x
        sta $0200,x
        inx
        bne clear_low
        jsr ay_init
        jsr font_load
        jsr screen_init
        lda #$7F
        sta VIA_IFR             ; drop anything pending from before
        lda #IER_T1
        sta VIA_IER             ; only T1 may interrupt
        cli
main_loop
        jsr key_wait
        jsr putchar
        jmp main_loop

; --- VIA set-up ---------------------------------------------------------------
via_init
        lda #$7F
        sta VIA_IER             ; no interrupt source enabled
        sta VIA_IFR             ; and no flag left set
        lda #PCR_IDLE
        sta VIA_PCR             ; AY bus inactive
        lda #$FF
        sta VIA_DDRA            ; port A all outputs (AY data)
        lda #ORB_IDLE           ; output register first, so that the strobe
        sta VIA_ORB             ; is high before PB4 becomes an output
        lda #DDRB_OUT
        sta VIA_DDRB
        lda #ACR_T1FREE
        sta VIA_ACR
        lda #<T1_PERIOD
        sta VIA_T1CL
        lda #>T1_PERIOD
        sta VIA_T1CH            ; T1 now counts, one interrupt per 10 ms
        rts

; --- AY access ----------------------------------------------------------------
; ay_set writes A into AY register X. A, X and Y are kept. Interrupts are held
; off during the four bus steps so that the IRQ handler (which stops the key
; tone) cannot latch another register in between.
ay_set
        php
        sei
        stx VIA_ORA2            ; register number on the bus
        pha
        lda #PCR_LATCH
        sta VIA_PCR
        lda #PCR_IDLE
        sta VIA_PCR
        pla
        sta VIA_ORA2            ; value on the bus
        pha
        lda #PCR_WRITE
        sta VIA_PCR
        lda #PCR_IDLE
        sta VIA_PCR
        pla
        plp
        rts

; All AY registers 0-14 from ay_defaults - no sound, port A an output with
; no keyboard column selected.
ay_init
        .(
        ldx #0
loop    lda ay_defaults,x
        jsr ay_set
        inx
        cpx #15
        bne loop
        rts
        .)

ay_defaults
        .byt 0, 0, 0, 0, 0, 0, 0, MIXER_QUIET, 0, 0, 0, 0, 0, 0, $FF

; Key tone on channel A. The IRQ handler turns it off after TONE_TICKS.
tone_start
        php
        sei
        ldx #AY_TONE_A_LO
        lda #<TONE_PERIOD
        jsr ay_set
        ldx #AY_TONE_A_HI
        lda #>TONE_PERIOD
        jsr ay_set
        ldx #AY_VOL_A
        lda #TONE_VOLUME
        jsr ay_set
        ldx #AY_MIXER
        lda #MIXER_TONE_A
        jsr ay_set
        lda #TONE_TICKS
        sta tone_left
        plp
        rts

tone_stop
        ldx #AY_VOL_A
        lda #0
        jsr ay_set
        ldx #AY_MIXER
        lda #MIXER_QUIET        ; bit 6 stays set, so the keyboard still works
        jsr ay_set
        rts

; --- Interrupts ---------------------------------------------------------------
; IRQ - T1 every 10 ms counts a tick and times the key tone. A BRK (B flag set
; in the pushed status) just returns.
irq
        .(
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; status pushed by the interrupt entry
        and #$10
        bne done                ; BRK
        lda VIA_IFR
        and #IFR_T1
        beq done
        lda VIA_T1CL            ; reading T1C-L acknowledges T1
        inc ticks
        bne tone
        inc ticks+1
tone    lda tone_left
        beq done
        dec tone_left
        bne done
        jsr tone_stop
done    pla
        tay
        pla
        tax
        pla
        rti
        .)

; --- Character set and screen -----------------------------------------------
; The ULA reads character patterns from RAM, so the ROM copies its own font
; to CHARSET + $20*8 (codes $20-$7F, three pages) and blanks codes $00-$1F.
font_load
        .(
        ldx #0
loop    lda #0
        sta CHARSET,x
        lda font,x
        sta CHARSET+$100,x
        lda font+$100,x
        sta CHARSET+$200,x
        lda font+$200,x
        sta CHARSET+$300,x
        inx
        bne loop
        rts
        .)

; Point rowptr at row cur_row. X is changed.
set_row
        ldx cur_row
        lda row_lo,x
        sta rowptr
        lda row_hi,x
        sta rowptr+1
        rts

; Blank the row at dst - mode and white ink attributes, then spaces.
clear_row
        .(
        ldy #0
        lda #ATTR_MODE
        sta (dst),y
        iny
        lda #ATTR_WHITE
        sta (dst),y
        lda #' '
loop    iny
        sta (dst),y
        cpy #COLUMNS-1
        bne loop
        rts
        .)

; Blank the whole screen, print the messages, show the first prompt.
screen_init
        .(
        ldx #0
rows    lda row_lo,x
        sta dst
        lda row_hi,x
        sta dst+1
        jsr clear_row
        inx
        cpx #LAST_ROW+1
        bne rows
        lda #0
        sta msgidx
next    ldx msgidx
        lda messages,x          ; row, $FF ends the table
        bmi shown
        sta cur_row
        jsr set_row
        ldx msgidx
        lda messages+1,x        ; ink
        ldy #1
        sta (rowptr),y
        lda messages+2,x
        sta strp
        lda messages+3,x
        sta strp+1
        lda rowptr              ; dst = first text cell of the row
        clc
        adc #TEXT_COL
        sta dst
        lda rowptr+1
        adc #0
        sta dst+1
        ldy #0
copy    lda (strp),y
        beq copied
        sta (dst),y
        iny
        bne copy
copied  lda msgidx
        clc
        adc #4
        sta msgidx
        jmp next
shown   lda #INPUT_TOP
        sta cur_row
        jsr set_row
        jmp prompt
        .)

; "> " at the start of the cursor row; the cursor goes after it.
prompt
        ldy #TEXT_COL
        lda #'>'
        sta (rowptr),y
        iny
        lda #' '
        sta (rowptr),y
        iny
        sty cur_col
        lda #0
        sta inlen
        rts

; Move the cursor to the next row, scrolling the typing area at the bottom.
; The column is left for the caller to set.
next_line
        lda cur_row
        cmp #LAST_ROW
        bcs scroll_up
        inc cur_row
        jmp set_row

; Move rows INPUT_TOP+1 .. LAST_ROW up by one and blank LAST_ROW. The cursor
; stays on LAST_ROW.
scroll_up
        .(
        ldx #INPUT_TOP
rows    lda row_lo,x
        sta dst
        lda row_hi,x
        sta dst+1
        lda row_lo+1,x
        sta src
        lda row_hi+1,x
        sta src+1
        ldy #COLUMNS-1
copy    lda (src),y
        sta (dst),y
        dey
        bpl copy
        inx
        cpx #LAST_ROW
        bne rows
        lda src                 ; src is now LAST_ROW
        sta dst
        lda src+1
        sta dst+1
        jmp clear_row
        .)

; Show the key in A at the cursor. RETURN starts a new prompt line, DEL
; erases the last typed character; other control codes and codes from $80
; are ignored.
putchar
        .(
        cmp #13
        beq return
        cmp #127
        beq rubout
        cmp #' '
        bcc done
        cmp #127
        bcs done
        ldx inlen
        cpx #MAX_INPUT
        bcs done
        inc inlen
        ldy cur_col
        sta (rowptr),y
        iny
        sty cur_col
        cpy #COLUMNS
        bne done
        jsr next_line           ; the row is full - wrap
        lda #TEXT_COL
        sta cur_col
done    rts
return  jsr next_line
        jmp prompt
rubout  lda inlen
        beq done
        dec inlen
        ldy cur_col
        cpy #TEXT_COL
        bne back
        dec cur_row             ; the character is at the end of the row above
        jsr set_row
        ldy #COLUMNS
back    dey
        sty cur_col
        lda #' '
        sta (rowptr),y
        rts
        .)

; Cursor - the cell under it is shown inverse (bit 7) in alternate phases.
cursor_blink
        .(
        lda ticks
        and #BLINK_BIT
        asl
        asl                     ; $80 in the visible phase, else 0
        sta tmp
        ldy cur_col
        lda (rowptr),y
        and #$7F
        ora tmp
        sta (rowptr),y
        rts
        .)

cursor_off
        ldy cur_col
        lda (rowptr),y
        and #$7F
        sta (rowptr),y
        rts

; --- Keyboard -----------------------------------------------------------------
; The 8 x 8 matrix. ORB bits 0-2 select a row; AY port A selects columns (a 0
; bit selects one); PB3 reads 1 when a key of the selected row is down in a
; selected column. Each row is first tested with all columns selected, and
; only a row with a key down is walked column by column. The AY updates PB3
; a few cycles after port A changes; ay_set takes longer than that.

; Select the columns in A and return C set when a selected key is down.
kbd_test
        ldx #AY_PORT_A
        jsr ay_set
        nop
        nop
        lda VIA_ORB
        and #KEY_SENSE
        cmp #KEY_SENSE
        rts

; Fill kbmat with the rows of the matrix.
kbd_scan
        .(
        ldy #7
row     lda VIA_ORB
        and #$FF-ROW_BITS       ; keep strobe, motor and tape output as they are
        sta tmp
        tya
        ora tmp
        sta VIA_ORB
        lda #$00                ; all columns
        jsr kbd_test
        lda #0
        bcc store               ; nothing down in this row
        sta rowbits
        lda #$7F                ; column 7 first, then 6 .. 0
        sta colmask
col     lda colmask
        jsr kbd_test
        rol rowbits             ; the carry is this column's key
        sec
        ror colmask             ; next mask; carry clear after column 0
        bcs col
        lda rowbits
store   sta kbmat,y
        dey
        bpl row
        rts
        .)

; Scan the matrix and decide what the caller gets. Returns C set with the
; key code in A for a key that has just gone down, or for the held key when
; it repeats; C clear otherwise.
key_poll
        .(
        jsr cursor_blink
        jsr kbd_scan
        lda kbmat+4             ; left SHIFT (row 4) and right SHIFT (row 7)
        ora kbmat+7
        and #$10
        sta shift_down
        lda kbmat+0             ; the two CTRL positions (rows 0 and 2)
        ora kbmat+2
        and #$10
        sta ctrl_down
        ldx #7                  ; which keys went down since the last scan
edges   lda kbprev,x
        eor #$FF
        and kbmat,x
        sta kbnew,x
        lda kbmat,x
        sta kbprev,x
        dex
        bpl edges
        ldy #0                  ; Y = matrix position, row * 8 + column
        ldx #0
rows    lda kbnew,x
        sta tmp
        lda #8
        sta count
cols    lsr tmp
        bcc nextcol
        lda key_plain,y         ; 0 for the modifiers and unused positions
        bne newkey
nextcol iny
        dec count
        bne cols
        inx
        cpx #8
        bne rows
        ldy key_last            ; nothing new - is the last key still held?
        beq none
        dey
        tya
        and #7
        tax                     ; X = column
        lda bit_masks,x
        sta tmp
        tya
        lsr
        lsr
        lsr
        tax                     ; X = row
        lda kbmat,x
        and tmp
        beq released
        lda ticks               ; held - repeat once the time has come
        sec
        sbc key_rep
        bmi none
        lda ticks
        clc
        adc #REPEAT_RATE
        sta key_rep
        jmp translate
released
        lda #0
        sta key_last
none    clc
        rts
newkey  iny
        sty key_last
        dey
        lda ticks
        clc
        adc #REPEAT_DELAY
        sta key_rep
translate                       ; Y = position, give its code with C set
        lda ctrl_down
        beq plain
        lda key_plain,y
        cmp #'A'
        bcc plain
        cmp #'Z'+1
        bcs plain
        and #$1F
        sec
        rts
plain   lda shift_down
        beq unshifted
        lda key_shift,y
        sec
        rts
unshifted
        lda key_plain,y
        sec
        rts
        .)

bit_masks
        .byt $01, $02, $04, $08, $10, $20, $40, $80

; Matrix position (row * 8 + column) to key code, without and with SHIFT.
; 0 marks the modifiers (column 4 of rows 0, 2, 4, 5, 6, 7) and unused keys.
key_plain
        .byt '7', 'N', '5', 'V',  0,  '1', 'X', '3'    ; row 0, col 4 CTRL
        .byt 'J', 'T', 'R', 'F',  0,   27, 'Q', 'D'    ; row 1, col 5 ESC
        .byt 'M', '6', 'B', '4',  0,  'Z', '2', 'C'    ; row 2, col 4 CTRL
        .byt 'K', '9',  59, '-', '#',  0,  92,  39     ; row 3, 59 semicolon, 92 backslash, 39 quote
        .byt ' ', ',', '.',  11,  0,    8,  10,   9    ; row 4, cursor keys, SHIFT
        .byt 'U', 'I', 'O', 'P',  0,  127, ']', '['    ; row 5, col 4 FUNCT, DEL
        .byt 'Y', 'H', 'G', 'E',  0,  'A', 'S', 'W'    ; row 6, col 4 FUNCT
        .byt '8', 'L', '0', '/',  0,   13,  96, '='    ; row 7, SHIFT, RETURN, backquote
key_shift
        .byt '&', 'n', '%', 'v',  0,  '!', 'x', '#'
        .byt 'j', 't', 'r', 'f',  0,   27, 'q', 'd'
        .byt 'm',  94, 'b', '$',  0,  'z', '@', 'c'    ; 94 caret
        .byt 'k', '(',  58, '_', '~',  0,  '|', 34     ; 58 colon sign, 34 double quote
        .byt ' ', '<', '>',  11,  0,    8,  10,   9
        .byt 'u', 'i', 'o', 'p',  0,  127, '}', '{'
        .byt 'y', 'h', 'g', 'e',  0,  'a', 's', 'w'
        .byt '*', 'l', ')', '?',  0,   13, '~', '+'

; --- Messages -------------------------------------------------------------------
; Row, ink attribute, text address; $FF ends the table.
messages
        .byt 0, ATTR_YELLOW
        .word msg_title
        .byt 2, ATTR_WHITE
        .word msg_missing
        .byt 3, ATTR_WHITE
        .word msg_put1
        .byt 4, ATTR_WHITE
        .word msg_put2
        .byt 6, ATTR_WHITE
        .word msg_echo
        .byt $FF

msg_title   .asc "Velmarune ", VERSION_TEXT, 0
msg_missing .asc "No Oric ROM was found.", 0
msg_put1    .asc "For the Atmos, put its ROM image in", 0
msg_put2    .asc "roms/basic11b.rom and start again.", 0
msg_echo    .asc "This free boot ROM echoes the keys.", 0

; Screen address of each row.
row_lo
        .byt <(SCREEN+40*0), <(SCREEN+40*1), <(SCREEN+40*2), <(SCREEN+40*3)
        .byt <(SCREEN+40*4), <(SCREEN+40*5), <(SCREEN+40*6), <(SCREEN+40*7)
        .byt <(SCREEN+40*8), <(SCREEN+40*9), <(SCREEN+40*10), <(SCREEN+40*11)
        .byt <(SCREEN+40*12), <(SCREEN+40*13), <(SCREEN+40*14), <(SCREEN+40*15)
        .byt <(SCREEN+40*16), <(SCREEN+40*17), <(SCREEN+40*18), <(SCREEN+40*19)
        .byt <(SCREEN+40*20), <(SCREEN+40*21), <(SCREEN+40*22), <(SCREEN+40*23)
        .byt <(SCREEN+40*24), <(SCREEN+40*25), <(SCREEN+40*26), <(SCREEN+40*27)
row_hi
        .byt >(SCREEN+40*0), >(SCREEN+40*1), >(SCREEN+40*2), >(SCREEN+40*3)
        .byt >(SCREEN+40*4), >(SCREEN+40*5), >(SCREEN+40*6), >(SCREEN+40*7)
        .byt >(SCREEN+40*8), >(SCREEN+40*9), >(SCREEN+40*10), >(SCREEN+40*11)
        .byt >(SCREEN+40*12), >(SCREEN+40*13), >(SCREEN+40*14), >(SCREEN+40*15)
        .byt >(SCREEN+40*16), >(SCREEN+40*17), >(SCREEN+40*18), >(SCREEN+40*19)
        .byt >(SCREEN+40*20), >(SCREEN+40*21), >(SCREEN+40*22), >(SCREEN+40*23)
        .byt >(SCREEN+40*24), >(SCREEN+40*25), >(SCREEN+40*26), >(SCREEN+40*27)

font
#include "font.inc"

; --- Key wait at $EB78 ----------------------------------------------------------
; The padding fails to assemble (negative length) if the code above grew
; past $EB78, and the second one if the loop grew past $EB88.
        .dsb $EB78-*, $FF
key_wait                        ; $EB78
        jsr key_poll
        bcc key_wait            ; nothing yet - round again through $EB78
        jmp key_got
        .dsb $EB88-*, $EA
key_got                         ; $EB88 - key code in A, flags unknown
        sta key_code
        jsr cursor_off
        jsr tone_start
        lda key_code            ; return with the flags set from the code
        rts

; --- Vectors ------------------------------------------------------------------
        .dsb $FFFA-*, $FF
        .word reset             ; NMI - restart
        .word reset             ; RESET
        .word irq               ; IRQ and BRK
