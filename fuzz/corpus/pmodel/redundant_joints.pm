[BODY]
name=a mass=2

[BODY]
name=b

[JOINT]
posbody=a negbody=b pos=(0.5,0,0)

[JOINT]
posbody=a negbody=b pos=(0.5,0,0)

[HINGE]
posbody=a negbody=b axis=(0,0,0)

