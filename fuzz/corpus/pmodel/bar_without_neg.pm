[BODY]
name=a

[BODY]
name=b

[BAR]
posbody=a negbody=b pos=(0,1,0)

