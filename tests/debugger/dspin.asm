; Runs for ever without calling the system.
        ORG 0100h
spin:   INC HL
        JP spin
