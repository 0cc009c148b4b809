[BODY]
name=Wheel

[BODY]
name=wheel

